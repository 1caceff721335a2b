#include "platform/Text.h"

#include "CliRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace {

using test::CliRun;

CliRun Cli(std::vector<std::string> args) {
    return test::RunCli(std::move(args));
}

TEST(CliMd5, PrintsTheFourFormsWithTheirLabels) {
    CliRun r = Cli({"md5", "abc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, U8(u8"32位(大): 900150983CD24FB0D6963F7D28E17F72\n"
                        u8"32位(小): 900150983cd24fb0d6963f7d28e17f72\n"
                        u8"16位(大): 3CD24FB0D6963F7D\n"
                        u8"16位(小): 3cd24fb0d6963f7d\n"));
}

TEST(CliMd5, ChineseArgumentIsHashedAsCodePage936) {
    CliRun r = Cli({U8(u8"你好"), "--json"});
    EXPECT_EQ(r.status, 2); // not a command
    r = Cli({"md5", U8(u8"你好")});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("b94ae3c6d892b29cf48d9bea819b27b9"), std::string::npos) << r.out;
}

TEST(CliMd5, JsonOutput) {
    CliRun r = Cli({"--json", "md5", "abc"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"upper32\":\"900150983CD24FB0D6963F7D28E17F72\","
                     "\"lower32\":\"900150983cd24fb0d6963f7d28e17f72\","
                     "\"upper16\":\"3CD24FB0D6963F7D\",\"lower16\":\"3cd24fb0d6963f7d\"}\n");
}

TEST(Cli, HelpListsCommands) {
    CliRun r = Cli({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: norvex-cli"), std::string::npos);
    EXPECT_NE(r.out.find("md5 TEXT"), std::string::npos);
    CliRun sub = Cli({"md5", "--help"});
    EXPECT_EQ(sub.status, 0);
    EXPECT_NE(sub.out.find("usage: norvex-cli md5 TEXT"), std::string::npos);
}

TEST(Cli, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},                // no command
        {"frobnicate"},    // unknown command
        {"md5"},           // missing argument
        {"md5", "a", "b"}, // one too many
        {"--ini"},         // option without its value
        {"md5", "abc", "--endpoints"},
    };
    for (const auto &args : cases) {
        CliRun r = Cli(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(CliMd5, EmptyTextIsNothingToDo) {
    CliRun r = Cli({"md5", ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
}

} // namespace
} // namespace norvex
