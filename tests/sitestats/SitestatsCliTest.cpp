/*
 * Runs the command-line tool end to end through RunCli, with its settings and endpoint files in a
 * temporary directory and every endpoint pointing at one local HttpTestServer. Each test serves a
 * canned answer, then checks the exit status, standard output, standard error and, for stats, what
 * was written back to the settings file. The exit codes seen are 0 for success, 1 when a service
 * or the store fails, and 2 for a missing argument. Expected text holding Chinese is passed
 * through Cp936ToUtf8 before it is compared.
 */
#include "HttpTestServer.h"
#include "WhoisTestServer.h"
#include "platform/Codepage.h"
#include "platform/Text.h"

#include "CliRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace norvex {
namespace {

using test::CliRun;

CliRun Cli(std::vector<std::string> args) {
    return test::RunCli(std::move(args));
}

class SitestatsCliTest : public ::testing::Test {
protected:
    // Only the file is written and no override is set: Args hands both files to the tool on its
    // command line.
    void SetUp() override {
        std::string base = server.Base();
        dir.Write("endpoints.ini", "[endpoints]\nalexa.data=" + base + "\ntrends=" + base +
                                       "\nstats.api=" + base + "\n");
    }
    // The paths go first, so args[1] is always the settings path;
    // StatsSaysWhenTheCountersCannotBeStored relies on that index.
    std::vector<std::string> Args(std::vector<std::string> rest) {
        std::vector<std::string> a = {"--ini", dir.Path() + "norvex.ini", "--endpoints",
                                      dir.Path() + "endpoints.ini"};
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    }
    test::HttpTestServer server;
    test::TempDir dir;
};

TEST_F(SitestatsCliTest, AlexaPrintsTheBannerAndEveryLabelledField) {
    server.Serve("/data/", U8(u8"<SD><POPULARITY TEXT=\"1234\"/><RANK DELTA=\"-35\"/>"
                              u8"<SPEED TEXT=\"1530\" PCT=\"48\"/><DMOZ><SITE TITLE=\"示例\" "
                              u8"DESC=\"d\"/></DMOZ>"));
    CliRun r = Cli(Args({"alexa", "example.com"}));
    EXPECT_EQ(r.status, 0);
    // Fields the record lacks still print, with their fallbacks 无 or 不详, in a fixed label order
    // after the banner.
    EXPECT_EQ(r.out, Cp936ToUtf8("※网站[example.com]在Alexa的综合排名为[1234]——[↑-35]※\n"
                                 "站点名称: 示例\n网站站长: 无\n电子邮箱: 无\n联系电话: 不详\n"
                                 "综合排名: 1234\n排名趋势: ↑-35\n收录日期: 无\n"
                                 "访问速度: 1530Ms [ 48分 ]\n详细地址: 无\n网站简介: d\n"));
    // The JSON output carries the same arrowed delta text and the raw speed percentage as a
    // string.
    r = Cli(Args({"--json", "alexa", "example.com"}));
    EXPECT_NE(r.out.find(Cp936ToUtf8("\"delta\":\"↑-35\"")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"speedPercent\":\"48\""), std::string::npos) << r.out;
    // No site argument is a usage error, with exit status 2.
    EXPECT_EQ(Cli(Args({"alexa"})).status, 2);
}

TEST_F(SitestatsCliTest, AlexaSaysWhenTheServiceFailed) {
    // A connection that ends before the announced body is whole.
    test::WhoisTestServer cut;
    // The header promises 100000 bytes but only a few arrive before the connection closes, so the
    // partial body must not be read as a rank of 9.
    cut.SetDefault("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<SD><POPULARITY TEXT=\"9");
    const struct {
        const char *name;
        std::string endpoints;
    } cases[] = {
        {"404", "alexa.data=" + server.Base() + "/missing"},
        {"500", "alexa.data=" + server.Base() + "/broken"},
        {"cut", "alexa.data=http://127.0.0.1:" + std::to_string(cut.Port())},
        {"refused", "alexa.data=http://127.0.0.1:1"},
    };
    // This 500 answer carries a body that would parse, so the check is that the status alone makes
    // the fetch fail.
    server.Serve("/broken/data/", "<SD><POPULARITY TEXT=\"77\"/>", 500);
    for (const auto &c : cases) {
        // Each case rewrites the endpoints file, and each run reads it afresh through --endpoints.
        dir.Write("endpoints.ini", "[endpoints]\n" + c.endpoints + "\n");
        CliRun r = Cli(Args({"alexa", "example.com"}));
        EXPECT_EQ(r.status, 1) << c.name;
        // In text mode a failure writes nothing to standard output; with --json the output starts
        // with an error object naming the site.
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_NE(r.err.find("rank data service failed"), std::string::npos) << c.name << r.err;
        r = Cli(Args({"--json", "alexa", "example.com"}));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(
            r.out.rfind("{\"site\":\"example.com\",\"error\":\"the rank data service failed", 0),
            0u)
            << c.name << r.out;
    }
}

TEST_F(SitestatsCliTest, TrendsPrintsThePanesOrTheFailure) {
    // The page holds the chart div and two tables; the expected output shows the link in the
    // second table reduced to its text.
    server.Serve("/websites", "<div id=\"trends-history\">c</div></div></div><table>r</table>"
                              "<table><a href=x>s</a></table>");
    CliRun r = Cli(Args({"trends", "a.com,b.com"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Cp936ToUtf8("[图表]\n<div id=\"trends-history\">c</div></div></div>\n"
                                 "[地区]\n<table>r</table>\n[网站]\n<table>s</table>\n"));
    // The site list is sent URL-encoded, with ',' as %2C, and geo, date and sort are fixed values.
    EXPECT_EQ(server.Requests().back().query, "q=a.com%2Cb.com&geo=CN&date=all&sort=0");
    // An empty page is a failure: exit status 1, a retry message on standard output, and null for
    // every pane in JSON.
    server.Serve("/websites", "");
    r = Cli(Args({"trends", "a.com"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Cp936ToUtf8("未能得到数据,请重试...\n"));
    r = Cli(Args({"--json", "trends", "a.com"}));
    EXPECT_EQ(r.out, Cp936ToUtf8("{\"error\":\"未能得到数据,请重试...\",\"chart\":null,"
                                 "\"regions\":null,\"sites\":null}\n"));
}

TEST_F(SitestatsCliTest, StatsFetchesAndStores) {
    dir.Write("norvex.ini", "[TAVO]\r\nWebID=12345\r\nPWD=secret\r\n");
    server.Serve("/client/get_current_data.php", "12|34");
    CliRun r = Cli(Args({"stats"}));
    EXPECT_EQ(r.status, 0);
    // The answer is PV then IP, so "12|34" prints IP 34 and PV 12.
    EXPECT_EQ(r.out, "IP: 34\nPV: 12\n");
    // Only the prefix is compared, because ran changes with each request; the sig is the value
    // TavoFetchTest expects for this ID and password.
    EXPECT_EQ(server.Requests().back().query.rfind("web_id=12345&p=secret&sig=050230fde9&ran=", 0),
              0u);
    std::string ini = dir.Read("norvex.ini");
    EXPECT_NE(ini.find("IP=34"), std::string::npos) << ini;
    EXPECT_NE(ini.find("PV=12"), std::string::npos) << ini;
    // A refused request keeps and shows the stored counters.
    server.Serve("/client/get_current_data.php", "ERROR");
    // ERROR is refused: exit status 1, fetched false, and the stored counters are shown as
    // strings.
    r = Cli(Args({"--json", "stats"}));
    EXPECT_EQ(r.status, 1);
    // The stored counters, and null for today's figures: none came now.
    EXPECT_EQ(r.out, "{\"source\":\"tavo\",\"fetched\":false,\"IP\":\"34\",\"PV\":\"12\","
                     "\"visitors_now\":null,\"visitors_today\":null,\"pageviews_today\":null}\n");
    server.Serve("/client/get_current_data.php", "12|34");
    r = Cli(Args({"--json", "stats"}));
    EXPECT_NE(r.out.find("\"visitors_today\":34,\"pageviews_today\":12"), std::string::npos) << r.out;
}

TEST_F(SitestatsCliTest, StatsSaysWhenTheCountersCannotBeStored) {
    server.Serve("/client/get_current_data.php", "12|34");
    const std::string ini = dir.Write("norvex.ini", "[TAVO]\r\nWebID=12345\r\nIP=1\r\nPV=2\r\n");
    // With the file read-only the store fails, the error names both the failure and its cause, and
    // the file keeps its exact bytes, CRLF line ends included.
    ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
    CliRun r = Cli(Args({"stats"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not be stored"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Read("norvex.ini"), "[TAVO]\r\nWebID=12345\r\nIP=1\r\nPV=2\r\n");

    // An answer that ends its line is still stored.
    ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
    // A trailing CRLF on the answer is dropped before the counters are checked, so they are
    // stored.
    server.Serve("/client/get_current_data.php", "56|78\r\n");
    r = Cli(Args({"stats"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "IP: 78\nPV: 56\n");

    // A folder as the settings file cannot be read.
    std::vector<std::string> args = Args({"stats"});
    // args[1] is the --ini value; a directory there cannot be read as a settings file.
    args[1] = dir.Path();
    r = Cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("settings file cannot be read"), std::string::npos) << r.err;
}

TEST_F(SitestatsCliTest, StatsWithoutAnAccountAsksNothing) {
    // The settings file has no [TAVO] account, so the tool fails without asking the service.
    CliRun r = Cli(Args({"stats"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
} // namespace norvex
