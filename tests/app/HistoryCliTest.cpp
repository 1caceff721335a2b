// norvex-cli records what its commands observe and shows it again with `history`.
#include "history/HistoryCsv.h"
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
