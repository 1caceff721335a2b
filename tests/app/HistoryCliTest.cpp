// norvex-cli records what its commands observe and shows it again with `history`.
#include "history/HistoryCsv.h"
#include "history/HistoryRetention.h"
#include "history/HistoryStore.h"
#include "platform/Codepage.h"
#include "platform/Text.h"
#include "seo/FakeEngines.h"

#include "CliRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace norvex {
namespace {

using nlohmann::json;
using test::CliRun;

bool Exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class HistoryCliTest : public ::testing::Test {
protected:
    HistoryCliTest() {
        engines.Dir().Write("norvex.ini", "[ADDRESS]\r\nurl_0=Example.com\r\n"
                                          "[RESULT]\r\nurl_0=1,000|0|0|0|0|0|0\r\n");
        engines.SetPage("seo.baidu", 0, test::EnginePage(test::BaiduFragment("1,230,000")));
        engines.SetPage("seo.baidu", 1, test::EnginePage(test::BaiduFragment("8,100")));
    }
    CliRun Cli(std::vector<std::string> rest) {
        std::vector<std::string> a = {"--ini", engines.SettingsPath(), "--endpoints",
                                      engines.Dir().Path() + "endpoints.ini"};
        a.insert(a.end(), rest.begin(), rest.end());
        return test::RunCli(std::move(a));
    }
    json Json(std::vector<std::string> rest) {
        rest.insert(rest.begin(), "--json");
        CliRun r = Cli(rest);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
        return json::parse(r.out);
    }
    std::string History() const { return engines.Dir().Path() + "history.db"; }

    test::FakeEngines engines;
};

TEST_F(HistoryCliTest, CountsFromSeoAndMonitorLandWithFailuresApart) {
    ASSERT_EQ(Cli({"seo", "example.com"}).status, 0);
    // Beside the settings file named with --ini: that profile's history.
    ASSERT_TRUE(Exists(History()));

    json rows = Json({"history", "seo", "EXAMPLE.com"});
    // The settings file's count came first (once), then the seven engines of the run.
    ASSERT_EQ(rows.size(), 8u) << rows.dump();
    EXPECT_EQ(rows[0]["source"], "import");
    EXPECT_EQ(rows[0]["count"], 1000);
    int failures = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const json &r = rows[i];
        EXPECT_EQ(r["source"], "cli");
        EXPECT_EQ(r["site"], "example.com");
        EXPECT_EQ(r["kind"], "inclusion");
        EXPECT_TRUE(r["time"].get<std::string>().ends_with("Z"));
        if (r["engine"] == "baidu") {
            EXPECT_EQ(r["ok"], true);
            EXPECT_EQ(r["count"], 1230000);
            EXPECT_EQ(r["text"], "1,230,000");
        } else {
            ++failures; // no count on the page: a failure, not a 0
            EXPECT_EQ(r["ok"], false);
            EXPECT_TRUE(r["count"].is_null());
            EXPECT_TRUE(r["text"].is_null());
        }
    }
    EXPECT_EQ(failures, 6);

    ASSERT_EQ(Cli({"monitor", "--once"}).status, 0); // 1,000 -> 1,230,000
    rows = Json({"history", "seo", "example.com", "--engine", "baidu"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["source"], "monitor");
    rows = Json({"history", "seo", "example.com", "--links"});
    ASSERT_EQ(rows.size(), 6u); // the monitor's backlink pass; live has none
    EXPECT_EQ(rows[0]["count"], 8100);

    // Text and CSV forms.
    CliRun text = Cli({"history", "seo", "example.com", "--engine", "google"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(Cp936ToUtf8("  google  失败  cli\n")), std::string::npos) << text.out;
    CliRun csv = Cli({"history", "seo", "example.com", "--engine", "baidu", "--csv"});
    EXPECT_EQ(csv.out.rfind("time,site,engine,kind,ok,count,text,source\r\n", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find(",example.com,baidu,inclusion,1,1230000,\"1,230,000\",cli\r\n"),
              std::string::npos)
        << csv.out;
    // The window's export of the same rows is the same bytes.
    std::ostringstream exported;
    SeoSelection baidu;
    baidu.site = "example.com";
    baidu.engine = "baidu";
    EXPECT_EQ(WriteSeoCsv(HistoryStore(History(), true), baidu, exported), 3u);
    EXPECT_EQ(exported.str(), csv.out);
}

TEST_F(HistoryCliTest, TheImportHappensOnce) {
    ASSERT_EQ(Cli({"seo", "example.com"}).status, 0);
    ASSERT_EQ(Cli({"seo", "example.com"}).status, 0);
    json rows = Json({"history", "seo", "example.com", "--engine", "baidu"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["source"], "import");
    EXPECT_EQ(rows[1]["source"], "cli");
    EXPECT_EQ(rows[2]["source"], "cli");
}

TEST_F(HistoryCliTest, RangesDailyRowsAndBadUsage) {
    {
        HistoryStore s(History());
        HistoryBatch b;
        for (int h = 0; h < 48; ++h) {
            SeoObservation o;
            o.time = 1704067200 + h * 3600; // 2024-01-01 and 02, hourly
            o.site = "a.com";
            o.engine = "baidu";
            o.ok = h != 5;
            o.text = o.ok ? std::to_string(100 + h) : "";
            o.source = "monitor";
            b.seo.push_back(o);
        }
        s.Add(b);
    }
    EXPECT_EQ(Json({"history", "seo", "a.com"}).size(), 48u);
    EXPECT_EQ(Json({"history", "seo", "a.com", "--since", "2024-01-02"}).size(), 24u);
    EXPECT_EQ(Json({"history", "seo", "a.com", "--until", "2024-01-01"}).size(), 24u);
    EXPECT_EQ(Json({"history", "seo", "a.com", "--since", "2024-01-01T10:00Z", "--until",
                    "2024-01-01T12:00:00Z"})
                  .size(),
              2u);
    CliRun none = Cli({"history", "seo", "a.com", "--since", "2030-01-01"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");

    json days = Json({"history", "seo", "a.com", "--daily"});
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0]["day"], "2024-01-01");
    EXPECT_EQ(days[0]["count"], 24);
    EXPECT_EQ(days[0]["failures"], 1);
    EXPECT_EQ(days[0]["min"], 100);
    EXPECT_EQ(days[0]["max"], 123);

    // Pruning keeps the daily rows the same and removes the old raw rows.
    CliRun prune = Cli({"history", "prune", "--days", "1"});
    EXPECT_EQ(prune.status, 0) << prune.err;
    EXPECT_NE(prune.out.find("removed 48 raw row(s)"), std::string::npos) << prune.out;
    EXPECT_EQ(Json({"history", "seo", "a.com", "--daily"}), days);
    EXPECT_EQ(Cli({"history", "seo", "a.com"}).status, 1);
    CliRun vacuum = Cli({"history", "vacuum"});
    EXPECT_EQ(vacuum.status, 0) << vacuum.err;

    const std::vector<std::vector<std::string>> bad = {
        {"history"},
        {"history", "seo"},
        {"history", "seo", "a.com", "--since", "yesterday"},
        {"history", "seo", "a.com", "--since", "2024-02-30"},
        {"history", "seo", "a.com", "--engine", "altavista"},
        {"history", "stats", "--links"},
        {"history", "prune", "--days", "0"},
        {"history", "vacuum", "now"},
        {"history", "frobnicate"},
    };
    for (const auto &args : bad)
        EXPECT_EQ(Cli(args).status, 2) << args.back();
}

TEST_F(HistoryCliTest, StatisticsFetchesAreKept) {
    test::HttpTestServer tavo;
    tavo.Serve("/client/get_current_data.php", "|120|4567|", 200, "text/plain");
    engines.Dir().Write("norvex.ini", "[TAVO]\r\nWebID=7\r\n");
    engines.Dir().Write("stats.ini", "[endpoints]\r\nstats.api=" + tavo.Base() + "\r\n");
    std::vector<std::string> args = {"--ini", engines.SettingsPath(), "--endpoints",
                                     engines.Dir().Path() + "stats.ini"};
    auto run = [&](std::vector<std::string> rest) {
        std::vector<std::string> a = args;
        a.insert(a.end(), rest.begin(), rest.end());
        return test::RunCli(a);
    };
    ASSERT_EQ(run({"stats"}).status, 0);
    tavo.Serve("/client/get_current_data.php", "error");
    ASSERT_EQ(run({"stats"}).status, 1);
    CliRun r = run({"--json", "history", "stats"});
    ASSERT_EQ(r.status, 0) << r.err;
    json rows = json::parse(r.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["ok"], true);
    EXPECT_EQ(rows[0]["ip"], 4567);
    EXPECT_EQ(rows[0]["pv"], 120);
    EXPECT_EQ(rows[1]["ok"], false);
    EXPECT_TRUE(rows[1]["ip"].is_null());
}

TEST_F(HistoryCliTest, ACorruptHistoryStopsNothingElse) {
    engines.Dir().Write("history.db", std::string(4096, '\x7f'));
    CliRun r = Cli({"seo", "example.com"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("1,230,000"), std::string::npos); // the tool's own output
    std::string err = Utf8ToCp936(r.err);
    EXPECT_NE(err.find("history.db.corrupt-"), std::string::npos) << r.err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one message: " << r.err;
    EXPECT_EQ(Json({"history", "seo", "example.com", "--engine", "baidu"}).size(), 2u);
}

// Site-health checks over three days of the site "shop.example.com:8443" (and one of
// another site), written through the store; the first day is rolled up and its morning
// pruned, so the daily rows must join the roll-up with the raw rows of later days.
class HistoryHealthCliTest : public HistoryCliTest {
protected:
    static constexpr int64_t kDay1 = 1704067200; // 2024-01-01T00:00:00Z
    static constexpr int64_t kHour = 3600;
    // An issuer outside ASCII: the health checks' texts are UTF-8 in the file and out.
    const std::string issuer = Cp936ToUtf8("测试 CA");

    static HealthObservation Check(int64_t t, const char *check, int level, const char *state) {
        HealthObservation o;
        o.time = t;
        o.site = "shop.example.com:8443";
        o.check = check;
        o.level = level;
        o.state = state;
        o.source = "watch";
        return o;
    }
    static HealthObservation Http(int64_t t, int level, const char *state, int status, long ms) {
        HealthObservation o = Check(t, "http", level, state);
        o.status = status;
        o.firstByteMs = ms >= 0 ? ms / 3 : -1;
        o.totalMs = ms;
        return o;
    }
    static HealthObservation Days(int64_t t, const char *check, int level, const char *state,
                                  int64_t days, const std::string &detail) {
        HealthObservation o = Check(t, check, level, state);
        o.hasDays = true;
        o.daysLeft = days;
        o.detail = detail;
        return o;
    }

    void SetUp() override {
        HistoryStore s(History());
        HistoryBatch b;
        b.health.push_back(Http(kDay1 + 8 * kHour, 1, "up", 200, 120));
        HealthObservation other = Http(kDay1 + 8 * kHour, 1, "up", 200, 5);
        other.site = "other.example.com";
        b.health.push_back(other);
        b.health.push_back(Days(kDay1 + 13 * kHour, "cert", 2, "expiring", 10, issuer));
        b.health.push_back(Http(kDay1 + 14 * kHour, 2, "slow", 200, 2900));
        HealthObservation down = Http(kDay1 + 20 * kHour, 3, "timeout", -1, -1);
        down.detail = "connection timed out\nafter 10 s";
        b.health.push_back(down);
        b.health.push_back(Http(kDay1 + 32 * kHour, 1, "up", 200, 200));
        b.health.push_back(
            Days(kDay1 + 32 * kHour, "domain", 1, "registered", 300, "Registrar Inc., Ltd"));
        b.health.push_back(Http(kDay1 + 57 * kHour, 1, "up", 200, 80));
        b.health.push_back(Http(kDay1 + 63 * kHour, 1, "up", 200, 100));
        s.Add(b);
    }
    // Rolls up 2024-01-01 (as seen at noon on the 2nd) and removes that day's raw rows
    // before noon: the two checks of 08:00.
    void RollUpFirstDay() {
        HistoryStore s(History());
        MaintenanceResult r = MaintainHistory(s, kDay1 + 36 * kHour, 1);
        ASSERT_EQ(r.daysRolledUp, 1);
        ASSERT_EQ(r.rowsDeleted, 2);
    }
    CliRun Health(std::vector<std::string> rest) {
        rest.insert(rest.begin(), {"history", "health"});
        return Cli(std::move(rest));
    }
};

TEST_F(HistoryHealthCliTest, RowsInEveryFormat) {
    json rows = Json({"history", "health", "shop.example.com:8443"});
    ASSERT_EQ(rows.size(), 8u) << rows.dump();
    const json &cert = rows[1];
    EXPECT_EQ(cert["time"], "2024-01-01T13:00:00Z");
    EXPECT_EQ(cert["site"], "shop.example.com:8443");
    EXPECT_EQ(cert["check"], "cert");
    EXPECT_EQ(cert["level"], "warning");
    EXPECT_EQ(cert["state"], "expiring");
    EXPECT_TRUE(cert["status"].is_null());
    EXPECT_TRUE(cert["total_ms"].is_null());
    EXPECT_EQ(cert["days_left"], 10);
    EXPECT_EQ(cert["detail"], issuer);
    EXPECT_EQ(cert["source"], "watch");
    const json &down = rows[3];
    EXPECT_EQ(down["level"], "failed");
    EXPECT_TRUE(down["status"].is_null());
    EXPECT_TRUE(down["first_byte_ms"].is_null());
    EXPECT_TRUE(down["days_left"].is_null());
    const json &up = rows[5];
    EXPECT_EQ(up["check"], "http");
    EXPECT_EQ(up["level"], "ok");
    EXPECT_EQ(up["status"], 200);
    EXPECT_EQ(up["first_byte_ms"], 66);
    EXPECT_EQ(up["total_ms"], 200);
    EXPECT_TRUE(up["detail"].is_null());

    CliRun text = Health({"shop.example.com:8443", "--since", "2024-01-01T13:00Z"});
    EXPECT_EQ(text.status, 0) << text.err;
    for (const std::string &line : std::vector<std::string>{
             "2024-01-01T13:00:00Z  cert  warning  expiring  10 days  watch  " + issuer + "\n",
             "2024-01-01T20:00:00Z  http  failed  timeout  -  watch  connection timed out after "
             "10 s\n",
             "2024-01-02T08:00:00Z  http  ok  up  HTTP 200 66/200 ms  watch\n",
             "2024-01-02T08:00:00Z  domain  ok  registered  300 days  watch  Registrar Inc., Ltd\n",
         })
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin:\n" << text.out;

    CliRun csv = Health({"shop.example.com:8443", "--csv", "--since", "2024-01-01T20:00Z",
                         "--until", "2024-01-02T08:00:01Z"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(
        csv.out,
        "time,site,check,level,state,status,first_byte_ms,total_ms,days_left,detail,source\r\n"
        "2024-01-01T20:00:00Z,shop.example.com:8443,http,failed,timeout,,,,,"
        "\"connection timed out\nafter 10 s\",watch\r\n"
        "2024-01-02T08:00:00Z,shop.example.com:8443,domain,ok,registered,,,,300,"
        "\"Registrar Inc., Ltd\",watch\r\n"
        "2024-01-02T08:00:00Z,shop.example.com:8443,http,ok,up,200,66,200,,,watch\r\n");
    // The window's export of the whole listing is the same bytes.
    CliRun all = Health({"shop.example.com:8443", "--csv"});
    std::ostringstream exported;
    EXPECT_EQ(WriteHealthCsv(HistoryStore(History(), true), "shop.example.com:8443", TimeRange{},
                             exported),
              8u);
    EXPECT_EQ(exported.str(), all.out);
}

TEST_F(HistoryHealthCliTest, DailyRowsJoinTheRollUpWithLaterRawDays) {
    json before = Json({"history", "health", "shop.example.com:8443", "--daily"});
    RollUpFirstDay();
    CliRun r = Cli({"--json", "history", "health", "shop.example.com:8443", "--daily"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    json days = json::parse(r.out);
    // The same days whether the first one comes from its roll-up or from raw rows.
    EXPECT_EQ(days, before);
    ASSERT_EQ(days.size(), 5u) << days.dump();
    const json &cert = days[0];
    EXPECT_EQ(cert["day"], "2024-01-01");
    EXPECT_EQ(cert["check"], "cert");
    EXPECT_EQ(cert["warnings"], 1);
    EXPECT_TRUE(cert["min"].is_null());
    EXPECT_TRUE(cert["avg"].is_null());
    EXPECT_EQ(cert["days_left"], 10);
    const json &http = days[1]; // its 08:00 check is only in the roll-up now
    EXPECT_EQ(http["check"], "http");
    EXPECT_EQ(http["checks"], 3);
    EXPECT_EQ(http["ok"], 1);
    EXPECT_EQ(http["warnings"], 1);
    EXPECT_EQ(http["failures"], 1);
    EXPECT_EQ(http["min"], 120);
    EXPECT_EQ(http["max"], 2900);
    EXPECT_DOUBLE_EQ(http["avg"].get<double>(), 1510.0); // of the two with a time
    EXPECT_TRUE(http["days_left"].is_null());
    EXPECT_EQ(days[2]["check"], "domain");
    EXPECT_EQ(days[2]["days_left"], 300);
    EXPECT_EQ(days[4]["day"], "2024-01-03");
    EXPECT_DOUBLE_EQ(days[4]["avg"].get<double>(), 90.0);

    CliRun text = Health({"shop.example.com:8443", "--daily", "--until", "2024-01-01"});
    EXPECT_EQ(text.out, "2024-01-01  cert  1  0  1  0  -  -  -  10\n"
                        "2024-01-01  http  3  1  1  1  120  1510.00  2900  -\n");
    CliRun csv = Health({"shop.example.com:8443", "--daily", "--csv", "--since", "2024-01-03"});
    EXPECT_EQ(csv.out, "day,check,checks,ok,warnings,failures,min,avg,max,days_left\r\n"
                       "2024-01-03,http,2,2,0,0,80,90.00,100,\r\n");
}

TEST_F(HistoryHealthCliTest, SitesRangesAndUsage) {
    RollUpFirstDay(); // leaves 7 raw rows of the site
    struct Case {
        std::vector<std::string> args;
        size_t rows;
    };
    const std::vector<Case> cases = {
        {{"shop.example.com:8443"}, 7},
        // The site as the watch keys it, however it is written.
        {{"SHOP.Example.com:8443"}, 7},
        {{"https://shop.example.com:8443/cart?x=1"}, 7},
        {{"other.example.com"}, 0}, // its only check was pruned
        {{"shop.example.com"}, 0},  // another port is another site
        {{"nowhere.example"}, 0},
        {{"shop.example.com:8443", "--since", "2024-01-02"}, 4},
        {{"shop.example.com:8443", "--until", "2024-01-01"}, 3},
        {{"shop.example.com:8443", "--since", "2024-01-02T08:00Z", "--until",
          "2024-01-02T08:00:01Z"},
         2},
        {{"shop.example.com:8443", "--since", "2030-01-01"}, 0},
        {{"shop.example.com:8443", "--daily"}, 5},
        {{"shop.example.com:8443", "--daily", "--since", "2024-01-02"}, 3},
        {{"shop.example.com:8443", "--daily", "--until", "2024-01-01"}, 2},
        {{"other.example.com", "--daily"}, 1}, // kept in the roll-up
        {{"nowhere.example", "--daily"}, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--json", "history", "health"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliRun r = Cli(args);
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        ASSERT_EQ(r.status, c.rows ? 0 : 1) << what << "\n" << r.err;
        EXPECT_EQ(json::parse(r.out).size(), c.rows) << what;
        // No rows: like an unknown site of the other listings, an empty list.
        if (!c.rows) {
            EXPECT_EQ(r.out, "[]\n") << what;
        }
    }
    CliRun none = Health({"nowhere.example"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");

    const std::vector<std::vector<std::string>> bad = {
        {"history", "health"},
        {"history", "health", "a.com", "b.com"},
        {"history", "health", "a.com", "--links"},
        {"history", "health", "a.com", "--engine", "baidu"},
        {"history", "health", "a.com", "--until", "2024-13-01"},
        {"history", "health", "a.com", "--days", "3"},
    };
    for (const auto &args : bad)
        EXPECT_EQ(Cli(args).status, 2) << args.back();
    CliRun help = Cli({"help", "history"});
    EXPECT_NE(help.out.find("health SITE"), std::string::npos) << help.out;
}

TEST(HistoryCliPaths, DefaultFileIsInTheDataFolderAndHistoryOptionWins) {
    test::FakeEngines engines; // sets overrides in this process only
    test::ServeTypicalPages(engines);
    test::TempDir home;
    setenv("XDG_DATA_HOME", (home.Path() + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.Path() + "config").c_str(), 1);
    std::string endpoints = engines.Dir().Path() + "endpoints.ini";
    CliRun r = test::RunCli({"--endpoints", endpoints, "seo", "example.com"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Exists(home.Path() + "data/norvex/history.db"));
    std::string own = home.Path() + "elsewhere.db";
    r = test::RunCli({"--endpoints", endpoints, "--history", own, "seo", "example.com"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Exists(own));
    r = test::RunCli({"--history", own, "--json", "history", "seo", "example.com"});
    EXPECT_EQ(json::parse(r.out).size(), 7u);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace norvex
