#include "platform/Text.h"

#include "CliRunner.h"
#include "HttpTestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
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

bool Exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Global options as --name=value or --name value, before or after the command: each
// form must reach the command (history vacuum makes the history file where they say).
TEST(Cli, OptionsTakeEitherFormBeforeOrAfterTheCommand) {
    test::TempDir dir;
    const std::string d = dir.Path();
    struct Case {
        std::vector<std::string> args;
        std::string made; // the history file the run must leave
    };
    const std::vector<Case> cases = {
        {{"--ini=" + d + "a/norvex.ini", "history", "vacuum"}, d + "a/history.db"},
        {{"history", "vacuum", "--ini", d + "b/norvex.ini"}, d + "b/history.db"},
        {{"history", "vacuum", "--ini=" + d + "c/norvex.ini"}, d + "c/history.db"},
        {{"--history=" + d + "h1.db", "history", "vacuum"}, d + "h1.db"},
        {{"history", "--history", d + "h2.db", "vacuum"}, d + "h2.db"},
        // Before and after: the later one wins.
        {{"--history=" + d + "no.db", "history", "vacuum", "--history=" + d + "h3.db"},
         d + "h3.db"},
    };
    for (const std::string sub : {"a", "b", "c"})
        ::mkdir((d + sub).c_str(), 0700);
    for (const Case &c : cases) {
        CliRun r = Cli(c.args);
        EXPECT_EQ(r.status, 0) << c.made << ": " << r.err;
        EXPECT_TRUE(Exists(c.made)) << c.made;
    }
    EXPECT_FALSE(Exists(d + "no.db"));

    // --json after the command, and a word naming another command is an argument.
    CliRun r = Cli({"md5", "abc", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("{\"upper32\":\"900150983CD24FB0D6963F7D28E17F72\"", 0), 0u) << r.out;
    r = Cli({"md5", "seo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("20abaf9d15742fcaca2a79b389919b8c"), std::string::npos) << r.out;
    // After "--" a word that looks like an option is the text.
    r = Cli({"md5", "--", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(U8(u8"32位(小): ")), std::string::npos) << r.out;
}

TEST(Cli, HelpCommandShowsOneCommandOrAll) {
    CliRun r = Cli({"help", "md5"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: norvex-cli md5 TEXT\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out, Cli({"md5", "--help"}).out);
    r = Cli({"help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Cli({"--help"}).out);
    r = Cli({"help", "frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("unknown command 'frobnicate'"), std::string::npos) << r.err;
}

// An option nobody takes stops the run with exit 2 and names the option; one that the
// command takes still works.
TEST(Cli, UnknownOptionsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--frob", "md5", "abc"}, "unknown option '--frob'"},
        {{"md5", "abc", "--frob"}, "unknown option '--frob' for md5"},
        {{"seo", "--frob=1", "example.com"}, "unknown option '--frob=1' for seo"},
        {{"history", "seo", "example.com", "--linkz"}, "unknown option '--linkz' for history"},
        {{"--ini"}, "--ini"},
    };
    for (const Case &c : cases) {
        CliRun r = Cli(c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(CliMd5, EmptyTextIsNothingToDo) {
    CliRun r = Cli({"md5", ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
}

} // namespace
} // namespace norvex
