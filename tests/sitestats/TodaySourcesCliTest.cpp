// norvex-cli rank, speed and stats against the loopback fakes of today's services.
#include "sitestats/SiteRank.h"

#include "CliRunner.h"
#include "FakeStatsServices.h"
#include "HttpTestServer.h"
#include "ZipWriter.h"
#include "core/InitFile.h"
#include "core/Observation.h"
#include "core/SettingsSchema.h"
#include "platform/Codepage.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace norvex {
namespace {

using nlohmann::json;
using test::CliRun;

class TodaySourcesCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("endpoints.ini", "[endpoints]\n" + fake.EndpointLines());
        // The list is kept under the data folder of this test alone.
        const char *old = std::getenv("XDG_DATA_HOME");
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
        ini = dir.Path() + "norvex.ini";
    }
    void TearDown() override {
        if (saved)
            ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    CliRun Cli(std::vector<std::string> rest) {
        std::vector<std::string> a = {"--ini", ini, "--endpoints", dir.Path() + "endpoints.ini"};
        a.insert(a.end(), rest.begin(), rest.end());
        return test::RunCli(std::move(a));
    }
    std::string Zip(const std::string &csv) {
        const std::string path = dir.Path() + "list.zip";
        EXPECT_TRUE(test::WriteZip(path, "top-1m.csv", csv));
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Settings(const std::string &text) { std::ofstream(ini) << text; }

    test::TempDir dir;
    test::HttpTestServer server;
    test::FakeStatsServices fake{server};
    std::optional<std::string> saved;
    std::string ini;
};

TEST_F(TodaySourcesCliTest, RankGivesTheListsRankAndItsCourse) {
    fake.SetList(Zip("1,google.com\r\n2345,example-one.cn\r\n"));
    const int64_t today = UtcNowSeconds() / 86400;
    fake.SetRanks("example-one.cn",
                  {{IsoDay(today - 30), 3000}, {IsoDay(today - 1), 2300}, {IsoDay(today), 2345}});
    CliRun r = Cli({"--json", "rank", "www.example-one.cn"});
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    EXPECT_EQ(doc["site"], "www.example-one.cn");
    EXPECT_EQ(doc["source"], "tranco");
    EXPECT_EQ(doc["rank"], 2345);
    EXPECT_EQ(doc["date"], IsoDay(today));
    EXPECT_EQ(doc["change_1d"], 45);
    EXPECT_EQ(doc["change_30d"], -655);

    // Outside the list: null, never 0, and the text says so.
    r = Cli({"--json", "rank", "nobody-here.cn"});
    EXPECT_EQ(r.status, 1);
    doc = json::parse(r.out);
    EXPECT_TRUE(doc["rank"].is_null());
    EXPECT_EQ(doc["state"], "not-listed");
    r = Cli({"rank", "nobody-here.cn"});
    EXPECT_NE(r.out.find(Cp936ToUtf8("未进入前一百万")), std::string::npos) << r.out;
    EXPECT_EQ(fake.Count("tranco.list"), 1) << "the list is fetched once a day";
    EXPECT_EQ(Cli({"rank"}).status, 2);
}

TEST_F(TodaySourcesCliTest, SpeedGivesBothFormFactorsOrTooLittleData) {
    Settings("[CRUX]\r\nKey=crux-key\r\n");
    fake.SetCrux("https://example-one.cn", "PHONE",
                 R"({"record":{"metrics":{"largest_contentful_paint":{"percentiles":{"p75":3100}},
                    "cumulative_layout_shift":{"percentiles":{"p75":"0.02"}}},
                    "collectionPeriod":{"firstDate":{"year":2026,"month":11,"day":1},
                                        "lastDate":{"year":2026,"month":11,"day":28}}}})");
    CliRun r = Cli({"--json", "speed", "example-one.cn"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0]["form_factor"], "phone");
    EXPECT_EQ(doc[0]["lcp_ms"], 3100);
    EXPECT_EQ(doc[0]["lcp_rating"], "needs-improvement");
    EXPECT_EQ(doc[0]["cls"], 0.02);
    EXPECT_EQ(doc[0]["cls_rating"], "good");
    EXPECT_TRUE(doc[0]["inp_ms"].is_null());
    EXPECT_EQ(doc[0]["first_date"], "2026-11-01");
    EXPECT_EQ(doc[0]["last_date"], "2026-11-28");
    EXPECT_EQ(doc[1]["form_factor"], "desktop");
    EXPECT_EQ(doc[1]["state"], "no-data");
    r = Cli({"speed", "example-one.cn"});
    EXPECT_NE(r.out.find(Cp936ToUtf8("电脑: 数据不足")), std::string::npos) << r.out;

    // A refused key is a failure, not "too little data".
    Settings("[CRUX]\r\nKey=other\r\n");
    r = Cli({"speed", "example-one.cn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find(Cp936ToUtf8("数据不足")), std::string::npos) << r.out;
    Settings("");
    EXPECT_EQ(Cli({"speed", "example-one.cn"}).status, 1);
}

TEST_F(TodaySourcesCliTest, StatsFromEachAnalyticsService) {
    fake.SetAnalyticsSite({"site-7", 4, 120, 560});
    const struct {
        const char *kind;
        const char *token;
        bool hasNow;
        const char *unknownSite;
    } kinds[] = {
        // Plausible answers 401 for a site the key cannot see, as for a wrong key.
        {"plausible", "analytics-token", true, "令牌无效或没有该网站的权限"},
        {"umami", "analytics-token", true, "统计服务中没有这个网站"},
        {"umami", "admin:analytics-token", true, "统计服务中没有这个网站"}, // login first
        {"matomo", "analytics-token", true, "统计服务中没有这个网站"},
        {"tongji", "analytics-token", false, "统计服务中没有这个网站"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(std::string(k.kind) + " " + k.token);
        Settings(std::string("[ANALYTICS]\r\nKind=") + k.kind +
                 "\r\nSiteId=site-7\r\nToken=" + k.token + "\r\n");
        CliRun r = Cli({"--json", "stats"});
        ASSERT_EQ(r.status, 0) << r.err;
        const json doc = json::parse(r.out);
        EXPECT_EQ(doc["source"], k.kind);
        if (k.hasNow)
            EXPECT_EQ(doc["visitors_now"], 4);
        else
            EXPECT_TRUE(doc["visitors_now"].is_null());
        EXPECT_EQ(doc["visitors_today"], 120);
        EXPECT_EQ(doc["pageviews_today"], 560);
        // The float window's counters were stored.
        CInitFile file(ini);
        EXPECT_EQ(ReadTextSetting(file, Setting::StatsIP), "120");
        EXPECT_EQ(ReadTextSetting(file, Setting::StatsPV), "560");
        EXPECT_EQ(ReadTextSetting(file, Setting::AnalyticsOnline), k.hasNow ? "4" : "");

        // A wrong token and an unknown site are told apart and store nothing new.
        Settings(std::string("[ANALYTICS]\r\nKind=") + k.kind + "\r\nSiteId=site-7\r\nToken=bad" +
                 "\r\n[TAVO]\r\nIP=9\r\n");
        r = Cli({"--json", "stats"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(json::parse(r.out)["error"], Cp936ToUtf8("令牌无效或没有该网站的权限")) << r.out;
        EXPECT_EQ(ReadTextSetting(CInitFile(ini), Setting::StatsIP), "9");
        Settings(std::string("[ANALYTICS]\r\nKind=") + k.kind +
                 "\r\nSiteId=site-8\r\nToken=" + k.token + "\r\n");
        r = Cli({"--json", "stats"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(json::parse(r.out)["error"], Cp936ToUtf8(k.unknownSite)) << r.out;
    }
}

TEST_F(TodaySourcesCliTest, StatsSaysWhenTheServiceLimitsOrFails) {
    fake.SetAnalyticsSite({"site-7", 1, 2, 3});
    Settings("[ANALYTICS]\r\nKind=plausible\r\nSiteId=site-7\r\nToken=analytics-token\r\n");
    const struct {
        int status;
        const char *error;
    } cases[] = {{429, "请求过于频繁，请60秒后再试"}, {500, "统计服务没有应答"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        fake.ForceAnalyticsStatus(c.status);
        CliRun r = Cli({"--json", "stats"});
        EXPECT_EQ(r.status, 1);
        const json doc = json::parse(r.out);
        EXPECT_EQ(doc["error"], Cp936ToUtf8(c.error));
        EXPECT_TRUE(doc["visitors_today"].is_null());
    }
    // Without SiteId and Token nothing is asked.
    fake.ForceAnalyticsStatus(0);
    const int before = fake.Count("plausible");
    Settings("[ANALYTICS]\r\nKind=plausible\r\n");
    EXPECT_EQ(Cli({"--json", "stats"}).status, 1);
    EXPECT_EQ(fake.Count("plausible"), before);
}

// Each figure of rank, speed and stats is kept in the history, and `history rank|speed|
// stats SITE` reads it back as text, CSV or JSON; `history stats` alone stays the
// statistics counters.
TEST_F(TodaySourcesCliTest, FiguresGoToTheHistoryAndComeBack) {
    const std::string db = dir.Path() + "h.db";
    auto cli = [&](std::vector<std::string> rest) {
        rest.insert(rest.begin(), {"--db", db});
        return Cli(std::move(rest));
    };
    fake.SetList(Zip("1,google.com\r\n2345,example-one.cn\r\n"));
    ASSERT_EQ(cli({"rank", "www.example-one.cn"}).status, 0);
    EXPECT_EQ(cli({"rank", "nobody-here.cn"}).status, 1);
    Settings("[CRUX]\r\nKey=crux-key\r\n[ANALYTICS]\r\nKind=plausible\r\nSiteId=Site-7\r\n"
             "Token=analytics-token\r\n");
    fake.SetCrux("https://example-one.cn", "PHONE",
                 R"({"record":{"metrics":{"largest_contentful_paint":{"percentiles":{"p75":3100}}},
                    "collectionPeriod":{"firstDate":{"year":2026,"month":11,"day":1},
                                        "lastDate":{"year":2026,"month":11,"day":28}}}})");
    ASSERT_EQ(cli({"speed", "example-one.cn"}).status, 0);
    fake.SetAnalyticsSite({"Site-7", 4, 120, 560});
    ASSERT_EQ(cli({"stats"}).status, 0);

    CliRun r = cli({"--json", "history", "rank", "example-one.cn"});
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    ASSERT_EQ(doc.size(), 1u) << r.out;
    EXPECT_EQ(doc[0]["site"], "example-one.cn");
    EXPECT_EQ(doc[0]["source"], "tranco");
    EXPECT_EQ(doc[0]["metric"], "rank");
    EXPECT_EQ(doc[0]["value"], 2345);
    EXPECT_EQ(doc[0]["fetched_by"], "cli");
    // Outside the list: an answer without a rank, never 0.
    doc = json::parse(cli({"--json", "history", "rank", "nobody-here.cn"}).out);
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_TRUE(doc[0]["ok"].get<bool>());
    EXPECT_TRUE(doc[0]["value"].is_null());
    EXPECT_EQ(doc[0]["reason"], Cp936ToUtf8("未进入前一百万"));

    // The speed per form factor, for the collection period's last day.
    r = cli({"history", "speed", "example-one.cn", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("time,site,source,metric,day,ok,value,reason,fetched_by", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find(",example-one.cn,crux,phone.lcp_ms,2026-11-28,"), std::string::npos)
        << r.out;
    // Too little traffic: no period, so the day it was asked.
    EXPECT_NE(r.out.find(",crux,desktop," + IsoDay(UtcNowSeconds() / 86400) + "," +
                         Cp936ToUtf8("1,,数据不足,cli")),
              std::string::npos)
        << r.out;

    // The analytics figures under the service's site, by day.
    r = cli({"--json", "history", "stats", "site-7", "--daily"});
    ASSERT_EQ(r.status, 0) << r.err;
    doc = json::parse(r.out);
    std::map<std::string, double> byMetric;
    for (const json &row : doc) {
        EXPECT_EQ(row["source"], "plausible");
        byMetric[row["metric"]] = row["value"];
    }
    EXPECT_EQ(byMetric,
              (std::map<std::string, double>{
                  {"pageviews_today", 560}, {"visitors_now", 4}, {"visitors_today", 120}}));
    // The counters as before, and nothing for a site without figures.
    r = cli({"--json", "history", "stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)[0]["ip"], 120) << r.out;
    EXPECT_EQ(cli({"history", "speed", "nobody-here.cn"}).status, 1);
    EXPECT_EQ(cli({"history", "rank"}).status, 2);
}

} // namespace
} // namespace norvex
