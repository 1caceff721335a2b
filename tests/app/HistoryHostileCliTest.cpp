// What a hostile registry, server or settings file put into the history comes back out
// of `norvex-cli history` harmless: control characters shown (C1 included) or escaped,
// spreadsheet formulas kept as text; a failing history file is reported, never moved
// by a reader, and a command whose observation was not stored fails.
#include "history/HistoryCsv.h"
#include "history/HistoryStore.h"
#include "platform/Codepage.h"
#include "platform/Text.h"

#include "CliRunner.h"
#include "HttpTestServer.h"
#include "TerminalRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace norvex {
namespace {

using nlohmann::json;
using test::CliRun;

constexpr int64_t kT = 1704067200; // 2024-01-01T00:00:00Z
// ESC ]0; retitles a terminal, ESC [2J clears it, U+009B is the one-byte CSI.
const std::string kRegistrar = "Evil\x1b]0;owned\x07 \x1b[2J \xC2\x9B"
                               "31mReg";

class HistoryHostileCli : public ::testing::Test {
protected:
    void SetUp() override {
        HistoryStore s(history);
        HistoryBatch b;
        HealthObservation d;
        d.time = kT;
        d.site = "shop.example.com";
        d.check = "domain";
        d.level = 1;
        d.state = "registered";
        d.detail = kRegistrar;
        d.source = "watch";
        b.health.push_back(d);
        HealthObservation link = d;
        link.time = kT + 1;
        link.detail = "=HYPERLINK(\"http://127.0.0.1/?\"&A1,\"click\")";
        b.health.push_back(link);
        SeoObservation seo;
        seo.time = kT;
        seo.site = "-2+3+cmd.example";
        seo.engine = "baidu";
        seo.ok = true;
        seo.text = "@SUM(1+1)";
        seo.source = "=cmd|' /C calc'!A0";
        b.seo.push_back(seo);
        StatsObservation st;
        st.time = kT;
        st.ok = true;
        st.ip = "\x1b[31m12";
        st.pv = "+1";
        st.source = "import";
        b.stats.push_back(st);
        HealthObservation dash = d;
        dash.site = "-odd.example.com";
        dash.detail = "plain";
        b.health.push_back(dash);
        s.Add(b);
    }
    CliRun Cli(std::vector<std::string> rest) {
        rest.insert(rest.begin(), {"--history", history});
        return test::RunCli(std::move(rest));
    }

    test::TempDir dir;
    std::string history = dir.Path() + "history.db";
};

TEST_F(HistoryHostileCli, ControlCharactersAreShownOrEscapedNeverObeyed) {
    const std::string shown = "Evil^[]0;owned^G ^[[2J <U+009B>31mReg";
    for (bool terminal : {true, false}) {
        std::vector<std::string> args = {"--history", history, "history", "health",
                                         "shop.example.com"};
        CliRun r = terminal ? test::RunCliOnTerminal(args) : test::RunCli(args);
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.out.find("\xC2\x9B"), std::string::npos);
    }
    CliRun stats = test::RunCliOnTerminal({"--history", history, "history", "stats"});
    EXPECT_NE(stats.out.find("IP: ^[[31m12"), std::string::npos) << stats.out;

    CliRun j = Cli({"--json", "history", "health", "shop.example.com"});
    EXPECT_EQ(j.out.find('\x1b'), std::string::npos) << j.out;
    EXPECT_EQ(j.out.find("\xC2\x9B"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\\u009b31mReg"), std::string::npos) << j.out;
    EXPECT_EQ(json::parse(j.out)[0]["detail"], kRegistrar);
}

// OWASP's rule for CSV: a cell that a spreadsheet would run as a formula starts with an
// apostrophe, in the command's --csv and in the window's export (the same bytes).
TEST_F(HistoryHostileCli, CsvCellsNeverRunAsFormulas) {
    CliRun health = Cli({"history", "health", "shop.example.com", "--csv"});
    EXPECT_NE(health.out.find(",\"'=HYPERLINK(\"\"http://127.0.0.1/?\"\"&A1,\"\"click\"\")\","),
              std::string::npos)
        << health.out;
    std::ostringstream exported;
    WriteHealthCsv(HistoryStore(history, true), "shop.example.com", TimeRange{}, exported);
    EXPECT_EQ(exported.str(), health.out);

    CliRun seo = Cli({"history", "seo", "--csv", "--", "-2+3+cmd.example"});
    EXPECT_EQ(seo.status, 0) << seo.err;
    EXPECT_NE(
        seo.out.find(",'-2+3+cmd.example,baidu,inclusion,1,1,'@SUM(1+1),'=cmd|' /C calc'!A0\r\n"),
        std::string::npos)
        << seo.out;

    CliRun stats = Cli({"history", "stats", "--csv"});
    // The escape sequence's digits are no count; the text keeps its apostrophe.
    EXPECT_NE(stats.out.find(",1,,1,\x1b[31m12,'+1,import\r\n"), std::string::npos) << stats.out;
}

// After "--" a site may start with '-'.
TEST_F(HistoryHostileCli, SiteStartingWithADashAfterDoubleDash) {
    CliRun r = Cli({"--json", "history", "health", "--", "-odd.example.com"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out).size(), 1u) << r.out;
    EXPECT_EQ(Cli({"history", "health", "-odd.example.com"}).status, 2);
    EXPECT_EQ(Cli({"history", "health", "--", "a.com", "b.com"}).status, 2);
    // `history stats SITE` lists the site's analytics figures: none here.
    EXPECT_EQ(Cli({"history", "stats", "--", "-x"}).status, 1);
    EXPECT_EQ(Cli({"history", "rank", "--", "a.com", "b.com"}).status, 2);
}

// A listing that meets a damaged page says so and leaves the file as it was (only a
// writer moves a file aside); the rows of the other tables are all still listed.
TEST(HistoryDamagedFile, ListingNeverMovesTheFile) {
    test::TempDir dir;
    std::string path = dir.Path() + "history.db";
    {
        HistoryStore s(path);
        HistoryBatch b;
        for (int i = 0; i < 20000; ++i) {
            SeoObservation o;
            o.time = kT + i;
            o.site = "example.com";
            o.engine = "baidu";
            o.ok = true;
            o.text = std::to_string(i);
            o.source = "cli";
            b.seo.push_back(o);
        }
        for (int i = 0; i < 6; ++i) {
            HealthObservation o;
            o.time = kT + i;
            o.site = "shop.example.com";
            o.check = "http";
            o.level = 1;
            o.state = "up";
            o.source = "watch";
            b.health.push_back(o);
        }
        s.Add(b);
    }
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(4096) * 100);
        f << std::string(4096 * 2, '\xA5');
    }
    auto contents = [&] {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string((std::istreambuf_iterator<char>(in)), {}) : std::string();
    };
    const std::string before = contents();
    CliRun seo = test::RunCli({"--history", path, "history", "seo", "example.com", "--csv"});
    EXPECT_EQ(seo.status, 1);
    EXPECT_NE(seo.err.find(Cp936ToUtf8("损坏")), std::string::npos) << seo.err;
    EXPECT_EQ(seo.err.find(".corrupt-"), std::string::npos) << seo.err;
    EXPECT_EQ(contents(), before) << "the file was moved or changed";

    CliRun health =
        test::RunCli({"--history", path, "history", "health", "shop.example.com", "--csv"});
    EXPECT_EQ(health.status, 0) << health.err;
    EXPECT_EQ(std::count(health.out.begin(), health.out.end(), '\n'), 7) << health.out;
    EXPECT_EQ(contents(), before);
}

// A ping whose run cannot be stored has not done its job: exit 1, with the reason.
TEST(HistoryWriteFailure, CommandWhoseObservationWasNotStoredFails) {
    test::TempDir dir;
    std::string notAFolder = dir.Write("file", "x");
    CliRun r = test::RunCli({"--history", notAFolder + "/history.db", "ping", "127.0.0.1"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(Cp936ToUtf8("历史记录")), std::string::npos) << r.err;
    CliRun fine = test::RunCli({"--history", dir.Path() + "history.db", "ping", "127.0.0.1"});
    EXPECT_EQ(fine.status, 0) << fine.err;
}

} // namespace
} // namespace norvex
