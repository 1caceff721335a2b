// norvex-cli watch --once against real servers on loopback: TLS servers with
// certificates made for the test and HTTP fakes; the results land in the history.
#include "history/HistoryStore.h"
#include "platform/Text.h"

#include "CliRunner.h"
#include "HttpTestServer.h"
#include "TlsTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace norvex {
namespace {

using nlohmann::json;
using test::CliRun;
using test::TempDir;

// Reads the whole file in binary mode; used to join two authorities' certificate files into one
// trust file.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WatchCliTest : public ::testing::Test {
protected:
    // Writes the settings file: the watch section and one user site per URL.
    void Settings(const std::vector<std::string> &urls, int failures,
                  const std::string &extraSite = "", const std::string &caFile = "") {
        // Builds the settings with CRLF line ends, so Settings({}, 2) gives Count=0 and no site
        // sections. CaFile defaults to the authority of the shared TLS server. extraSite text goes
        // only into [WATCH_1]: with two URLs, the keyword lines land under the first site and not
        // the second.
        std::string ini =
            "[CONFIG]\r\nVersion=1.05\r\n[WATCH]\r\nFailures=" + std::to_string(failures) +
            "\r\nCaFile=" + (caFile.empty() ? tls.CaFile() : caFile) +
            "\r\nCount=" + std::to_string(urls.size()) + "\r\n";
        for (size_t i = 0; i < urls.size(); ++i)
            ini += "[WATCH_" + std::to_string(i + 1) + "]\r\nUrl=" + urls[i] + "\r\n" +
                   (i == 0 ? extraSite : "");
        // Each call overwrites norvex.ini, so a later call in the same test replaces the earlier
        // settings.
        dir.Write("norvex.ini", ini);
    }
    // Every run in one test gets the same settings file and history database from the temp
    // directory. Later runs therefore read what earlier runs recorded. The caller's arguments go
    // after these options.
    CliRun Cli(std::vector<std::string> rest) {
        std::vector<std::string> a = {"--ini", dir.Path() + "norvex.ini", "--history",
                                      dir.Path() + "history.db"};
        a.insert(a.end(), rest.begin(), rest.end());
        return test::RunCli(std::move(a));
    }
    // Expects --json watch output, one JSON object per line; json::parse throws on a line that is
    // not JSON.
    std::vector<json> Lines(const std::string &out) {
        std::vector<json> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(json::parse(line));
        return lines;
    }
    // Uses the name localhost rather than an address, so the shared server's certificate name can
    // match it.
    std::string Https(int port) { return "https://localhost:" + std::to_string(port) + "/"; }

    TempDir dir;
    // Its page contains "Shop open", the text the first test's keyword rule looks for. The first
    // test expects 89 or 90 days left on its certificate.
    test::TlsTestServer tls{{{"localhost"}, -1, 90, false}, "<p>Shop open</p>"};
    test::HttpTestServer http;
};

TEST_F(WatchCliTest, AllFineExitsZeroAndRecordsEveryCheck) {
    http.Serve("/", "<p>Shop open</p>");
    // Failures=1, so a single bad check would count; the keyword rule applies only to the TLS
    // site.
    Settings({Https(tls.Port()), http.Base() + "/"}, 1, "Keyword=Shop open\r\nKeywordRule=1\r\n");
    CliRun r = Cli({"--json", "watch", "--once"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto lines = Lines(r.out);
    // One line per usable site, in the order of the WATCH sections.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0]["site"], "localhost:" + std::to_string(tls.Port()));
    EXPECT_EQ(lines[0]["level"], "ok");
    EXPECT_EQ(lines[0]["http"]["state"], "up");
    EXPECT_EQ(lines[0]["http"]["status"], 200);
    EXPECT_EQ(lines[0]["cert"]["state"], "valid");
    // 90 days from the certificate's making, 89 once a second has passed since.
    int days = lines[0]["cert"]["days_left"];
    EXPECT_TRUE(days == 89 || days == 90) << days;
    EXPECT_EQ(lines[0]["cert"]["chain_verified"], true);
    EXPECT_FALSE(lines[0].contains("domain")) << "no registration behind a single-label host";
    EXPECT_EQ(lines[1]["site"], "127.0.0.1:" + std::to_string(http.Port()));
    EXPECT_FALSE(lines[1].contains("cert")) << "plain HTTP has no certificate";

    HistoryStore s(dir.Path() + "history.db");
    // Three rows: a cert check and an http check for the TLS site, and only an http check for the
    // plain site.
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM health"), 3);
    EXPECT_EQ(s.Db().QueryInt("SELECT days_left FROM health WHERE check_kind = 'cert'"), days);
    EXPECT_EQ(s.Db().QueryText("SELECT group_concat(state) FROM health WHERE check_kind = "
                               "'http'"),
              "up,up");
    // Every row here is stored with level 1, which matches the "ok" level each line reported.
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM health WHERE level != 1"), 0);

    // Read back under the site's name, or the address it was added with.
    std::string site = "localhost:" + std::to_string(tls.Port());
    // The host:port key and the URL it was added with must both resolve to the same two rows. The
    // cert row comes before the http row.
    for (const std::string &name : {site, Https(tls.Port())}) {
        CliRun kept = Cli({"--json", "history", "health", name});
        ASSERT_EQ(kept.status, 0) << name << kept.err;
        json rows = json::parse(kept.out);
        ASSERT_EQ(rows.size(), 2u) << kept.out;
        EXPECT_EQ(rows[0]["site"], site);
        EXPECT_EQ(rows[0]["check"], "cert");
        EXPECT_EQ(rows[0]["days_left"], days);
        EXPECT_EQ(rows[1]["check"], "http");
        EXPECT_EQ(rows[1]["status"], 200);
        EXPECT_EQ(rows[1]["source"], "cli");
    }

    // The text form, in the program's language.
    CliRun text = Cli({"watch", "--once"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find(U8(u8" [正常] 网站：正常 (HTTP 200)，首字节 ")), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(U8(u8"毫秒；证书：剩余 ")), std::string::npos) << text.out;
}

TEST_F(WatchCliTest, WarningsAndFailuresExitOne) {
    // This certificate is expected to show 9 or 10 days left, which counts as expiring. The second
    // server's certificate is made for elsewhere.test but is reached as localhost, so its name
    // cannot match.
    test::TlsTestServer soon({{"localhost"}, -80, 10, false});
    test::TlsTestServer wrongName({{"elsewhere.test"}, -1, 90, false});
    http.Serve("/down", "maintenance", 503);
    // Each TLS server has its own authority: trust both in one file.
    std::string cas = dir.Write("cas.pem", Slurp(soon.CaFile()) + Slurp(wrongName.CaFile()));
    Settings({Https(soon.Port()), Https(wrongName.Port()), http.Base() + "/down"}, 1, "", cas);
    CliRun r = Cli({"--json", "watch", "--once"});
    // Exit status 1 covers both the expiring warning and the outright failures.
    EXPECT_EQ(r.status, 1) << r.err;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    int soonDays = lines[0]["cert"]["days_left"];
    EXPECT_TRUE(soonDays == 9 || soonDays == 10) << soonDays;
    EXPECT_EQ(lines[0]["cert"]["state"], "expiring");
    EXPECT_EQ(lines[1]["cert"]["name_matches"], false);
    EXPECT_EQ(lines[1]["cert"]["state"], "invalid");
    EXPECT_EQ(lines[1]["level"], "failed");
    // A 503 answer gives the http state "status" rather than "up".
    EXPECT_EQ(lines[2]["http"]["state"], "status");
    EXPECT_EQ(lines[2]["http"]["status"], 503);
    EXPECT_EQ(lines[2]["level"], "failed");
    // The text history row comes after a timestamp ending in Z, followed by check kind, level,
    // state and the HTTP status.
    CliRun kept = Cli({"history", "health", http.Base() + "/down"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.out.find("Z  http  failed  status  HTTP 503 "), std::string::npos) << kept.out;
}

TEST_F(WatchCliTest, OneLostCheckIsAskedAgainBeforeItFails) {
    // Atomic because the handler runs on the server's thread while the test thread reads the
    // count.
    std::atomic<int> calls{0};
    http.On("/flaky", [&](const test::TestRequest &) {
        test::TestResponse res;
        // Post-increment: the first request sees 0 and gets 502; every later request gets 200.
        res.status = calls++ == 0 ? 502 : 200;
        res.body = "ok";
        return res;
    });
    // With Failures=2, the 502 is asked again rather than failing. The run exits 0 after exactly
    // two requests.
    Settings({http.Base() + "/flaky"}, 2);
    CliRun r = Cli({"--json", "watch", "--once"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(calls.load(), 2);

    Settings({http.Base() + "/flaky"}, 1); // now the first failure counts
    // Reset so the first request of the next run is again the 502.
    calls = 0;
    EXPECT_EQ(Cli({"watch", "--once"}).status, 1);
}

// Sections the watch cannot use are named with their reason and fail the run; an IPv6
// literal and a second path on one host are watched.
TEST_F(WatchCliTest, UnusableSitesNamedIpv6AndPathsWatched) {
    // Bound to the IPv6 loopback, so the reported site must be the bracketed [::1]:port form.
    test::HttpTestServer v6("::1");
    v6.Serve("/", "ok");
    http.Serve("/a", "ok");
    http.Serve("/b", "ok");
    std::string port = std::to_string(http.Port());
    // Five sections: [WATCH_4] has an unsupported scheme and [WATCH_5] has credentials in it. Both
    // are rejected and reported on stderr; the other three are watched.
    Settings({v6.Base() + "/", http.Base() + "/a", http.Base() + "/b", "gopher://old.example/",
              "https://user:pw@shop.example/"},
             1);
    CliRun r = Cli({"--json", "watch", "--once"});
    EXPECT_EQ(r.status, 1) << r.err;
    auto lines = Lines(r.out);
    // Only the three usable sites produce result lines.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0]["site"], "[::1]:" + std::to_string(v6.Port()));
    EXPECT_EQ(lines[0]["http"]["state"], "up");
    EXPECT_EQ(lines[1]["site"], "127.0.0.1:" + port);
    // The first path on a host is reported as bare host:port, and the second as host:port plus its
    // path, so the two stay apart.
    EXPECT_EQ(lines[2]["site"], "127.0.0.1:" + port + "/b");
    EXPECT_EQ(lines[2]["http"]["state"], "up");
    EXPECT_NE(r.err.find(U8(u8"[WATCH_4] gopher://old.example/ 无法监控：只能监控 http:// 或 https:// 网址")),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(U8(u8"[WATCH_5] https://user:pw@shop.example/ 无法监控：网址中不能含有用户名或密码")),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(U8(u8"共 3 个网站")), std::string::npos) << r.err;

    // With only usable sites, the run exits 0, and the text output names the concurrency limit.
    Settings({v6.Base() + "/", http.Base() + "/a", http.Base() + "/b"}, 1);
    CliRun fine = Cli({"watch", "--once"});
    EXPECT_EQ(fine.status, 0) << fine.out << fine.err;
    EXPECT_NE(fine.out.find(U8(u8"同时检查最多 32 个")), std::string::npos) << fine.out;
}

// A stalled site with many retries cannot hold a run past its time budget: the run
// ends, says which site was not finished, and fails.
TEST_F(WatchCliTest, TimeBudgetEndsAStalledRun) {
    // The server never answers /stalled.
    http.Hang("/stalled");
    http.Serve("/fine", "ok");
    dir.Write("norvex.ini", "[WATCH]\r\nFailures=999999\r\nPassSeconds=10\r\nCount=2\r\n"
                            "[WATCH_1]\r\nUrl=" + http.Base() + "/stalled\r\n"
                            "[WATCH_2]\r\nUrl=http://localhost:" + std::to_string(http.Port()) +
                                "/fine\r\n");
    auto start = std::chrono::steady_clock::now();
    CliRun r = Cli({"watch", "--once"});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1);
    // The 60-second bound leaves room above the 10-second budget, but is far below what the
    // retries alone would take.
    EXPECT_LT(took, std::chrono::seconds(60)) << "bounded by the budget, not by retries";
    EXPECT_NE(r.out.find(U8(u8"[正常] 网站：正常")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(U8(u8"1 个网站因超出时间上限没有检查完：127.0.0.1:")), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(U8(u8"本次时间上限 10 秒")), std::string::npos) << r.out;
}

TEST_F(WatchCliTest, BadUsageAndNothingToWatch) {
    // Count=0: no sites to watch.
    Settings({}, 2);
    // Missing --once, an extra argument and the unknown --loop are usage errors with status 2.
    EXPECT_EQ(Cli({"watch"}).status, 2);
    EXPECT_EQ(Cli({"watch", "--once", "extra"}).status, 2);
    EXPECT_EQ(Cli({"watch", "--loop"}).status, 2);
    // Correct usage with nothing to watch exits 1 and explains why on stderr.
    CliRun none = Cli({"watch", "--once"});
    EXPECT_EQ(none.status, 1);
    EXPECT_FALSE(none.err.empty());
}

} // namespace
} // namespace norvex
