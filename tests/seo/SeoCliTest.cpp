#include "FakeEngines.h"
#include "platform/Codepage.h"

#include "CliRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

using test::CliRun;

CliRun Cli(std::vector<std::string> args) {
    return test::RunCli(std::move(args));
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

TEST_F(SeoCliTest, MonitorOnceSaysWhyItStoresNothing) {
    test::ServeTypicalPages(engines);
    // A folder given as the settings file: nothing is read, made or written beside it.
    const std::string folder = engines.Dir().Path() + "settings";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::vector<std::string> args = Args({"monitor", "--once"});
    args[1] = folder;
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("settings file cannot be read"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
    EXPECT_EQ(engines.TotalRequests(), 0u);
    EXPECT_EQ(::access((folder + ".lock").c_str(), F_OK), -1);

    // A read-only settings file: the counts cannot be kept, so no change is reported.
    const std::string ini = engines.Dir().Write("norvex.ini", "[ADDRESS]\r\nurl_0=example.com\r\n");
    ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
    r = Cli(Args({"monitor", "--once"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(engines.Dir().Read("norvex.ini"), "[ADDRESS]\r\nurl_0=example.com\r\n");
}

TEST_F(SeoCliTest, AnEngineThatNeverAnswersCostsTheSettingsTimeOut) {
    test::ServeTypicalPages(engines);
    engines.Server("seo.baidu").Hang("/s");
    engines.Dir().Write("norvex.ini", "[CONFIG]\r\nSeoFetchTimeout=1\r\n");
    auto start = std::chrono::steady_clock::now();
    CliRun r = Cli(Args({"seo", "example.com"}));
    // The fetcher's own limit would be 60 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0);
    // The engine that gave nothing is a failure with its reason, not a count of 0.
    EXPECT_EQ(r.out, Cp936ToUtf8("百度: — 无应答\n谷歌: 1,230\n雅虎: 12,300\n搜狗: 7,890\n"
                                 "搜搜: 2,100\n有道: 123,456,789\nlive: 12,345\n"));
}

} // namespace
} // namespace norvex
