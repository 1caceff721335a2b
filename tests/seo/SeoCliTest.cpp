#include "FakeEngines.h"
#include "platform/Codepage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvex {
namespace {

struct CliRun {
    int status = -1;
    std::string out; // UTF-8, as printed
};

CliRun Cli(std::vector<std::string> args) {
    char outName[] = "/tmp/norvex-seo-cli-XXXXXX";
    int outFd = ::mkstemp(outName);
    ::unlink(outName);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    args.insert(args.begin(), NORVEX_CLI_PATH);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    CliRun r;
    pid_t pid = 0;
    if (posix_spawn(&pid, NORVEX_CLI_PATH, &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    ::lseek(outFd, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t n; (n = ::read(outFd, buf, sizeof buf)) > 0;)
        r.out.append(buf, static_cast<size_t>(n));
    ::close(outFd);
    return r;
}

class SeoCliTest : public ::testing::Test {
protected:
    std::vector<std::string> Args(std::vector<std::string> rest) {
        std::vector<std::string> a = {"--ini", engines.SettingsPath(), "--endpoints",
                                      engines.Dir().Path() + "endpoints.ini"};
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    }
    test::FakeEngines engines;
};

TEST_F(SeoCliTest, PrintsOneLinePerEngineInColumnOrder) {
    test::ServeTypicalPages(engines);
    CliRun r = Cli(Args({"seo", "example.com"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Cp936ToUtf8("百度: 1,230,000\n谷歌: 1,230\n雅虎: 12,300\n搜狗: 7,890\n"
                                 "搜搜: 2,100\n有道: 123,456,789\nlive: 12,345\n"));
    r = Cli(Args({"seo", "--links", "example.com"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Cp936ToUtf8("百度: 8,100\n谷歌: 310\n雅虎: 456\n搜狗: 22\n"
                                 "搜搜: 33\n有道: 44\nlive: 不支持\n"));
    r = Cli(Args({"--json", "seo", "--links", "example.com"}));
    EXPECT_NE(r.out.find(Cp936ToUtf8("{\"engine\":\"live\",\"name\":\"live\",\"count\":\"不支持\","
                                     "\"supported\":false}")),
              std::string::npos)
        << r.out;
}

TEST_F(SeoCliTest, NothingFoundAndBadUsage) {
    EXPECT_EQ(Cli(Args({"seo", "example.com"})).status, 1);
    EXPECT_EQ(Cli(Args({"seo"})).status, 2);
    EXPECT_EQ(Cli(Args({"seo", "a.com", "b.com"})).status, 2);
    EXPECT_EQ(Cli(Args({"monitor"})).status, 2);
}

TEST_F(SeoCliTest, MonitorOnceRunsAPassOverTheSettingsFile) {
    test::ServeTypicalPages(engines);
    engines.Dir().Write("norvex.ini", "[ADDRESS]\r\nurl_0=example.com\r\n"
                                      "[RESULT]\r\nurl_0=1,230,000|1,230|12,345|2,100|7,890|"
                                      "12,300|123,456,789\r\n"
                                      "[LINKS]\r\nurl_0=8,100|310|0|33|22|456|40\r\n"
                                      "url_4=1|1|1|1|1|1|1\r\n");
    CliRun r = Cli(Args({"monitor", "--once"}));
    EXPECT_EQ(r.status, 0);
    std::string text = Utf8ToCp936(r.out);
    EXPECT_NE(text.find("[example.com] 反向链接\n["), std::string::npos) << r.out;
    EXPECT_NE(text.find("] SEO数据变化情况如下：\n☆ 有道反链由 40 到 44；\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(text.find("搜索引擎收录"), std::string::npos) << r.out;
    std::string ini = engines.Dir().Read("norvex.ini");
    EXPECT_NE(ini.find("url_0=8,100|310|0|33|22|456|44"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("url_4"), std::string::npos) << ini;

    // Nothing changed the second time.
    r = Cli(Args({"--json", "monitor", "--once"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

} // namespace
} // namespace norvex
