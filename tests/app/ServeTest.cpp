// norvex-cli serve as a process: the site watch against real loopback servers, the
// metrics endpoint with its token, an alert through a webhook, the lock that keeps a
// second runner waiting, SIGHUP and a clean stop on SIGTERM, and a log free of secrets.
#include "core/Observation.h"
#include "history/HistoryRecorder.h"
#include "platform/Ini.h"
#include "platform/Secrets.h"

#include "CliProcess.h"
#include "CliRunner.h"
#include "FakeStatsServices.h"
#include "FakeWebmaster.h"
#include "HttpTestServer.h"
#include "PostReceiver.h"
#include "SmtpTestServer.h"
#include "TlsTestServer.h"
#include "ZipWriter.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <csignal>
#include <thread>

namespace norvex {
namespace {

using test::TempDir;

// A certificate of the test authority for localhost, valid from yesterday for `days`.
test::TestCertSpec ValidCert(int days) {
    test::TestCertSpec spec;
    // The certificate starts a day back and ends `days` ahead, so at test time it is inside its
    // validity window.
    spec.notBeforeDays = -1;
    spec.notAfterDays = days;
    return spec;
}

// A status of 0 means no response arrived; body and type then stay empty.
struct Scrape {
    int status = 0;
    std::string body, type;
};

Scrape Get(int port, const std::string &path, const httplib::Headers &headers = {}) {
    // The 2-second connection timeout keeps each poll short while serve is still starting.
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(2);
    Scrape s;
    if (auto r = c.Get(path, headers)) {
        s.status = r->status;
        s.body = r->body;
        s.type = r->get_header_value("Content-Type");
    }
    return s;
}

// The value of the first sample line starting with `series`, or -1.
double Sample(const std::string &text, const std::string &series) {
    // Searching for "\n" plus the series plus a space skips TYPE lines and longer names that share
    // the prefix. For example, with "\nfoo 12\n" the value starts at at + 3 + 2, past the newline,
    // "foo" and the space.
    size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos)
        return -1;
    // std::stod parses the leading number and stops at the line's end.
    return std::stod(text.substr(at + series.size() + 2));
}

class ServeTest : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME is set with the process environment, so the serve child process started
    // later inherits it.
    void SetUp() override {
        // The service finds the key where its settings' secrets were made.
        ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        SetSecretKeyFileOverride(dir.Path() + "norvex/secret.key");
        metricsPort = test::FreeLoopbackPort();
        // The plain HTTP site answers 503 while siteUp is false, and nothing in these tests sets
        // it true, so that site is seen as down.
        http.On("/", [this](const test::TestRequest &) {
            test::TestResponse r;
            r.status = siteUp ? 200 : 503;
            r.body = "<p>Shop</p>";
            return r;
        });
        // The receiver must be running before WriteSettings, which puts its Base() into the alert
        // URL.
        ASSERT_TRUE(hook.Start());
    }
    // The override is cleared so that later tests use the default key file.
    void TearDown() override { SetSecretKeyFileOverride(""); }

    void WriteSettings(const std::string &token) {
        // Two sites are watched: the TLS server on localhost, trusted through CaFile, and the
        // plain server. The token and the mail password are stored only as ProtectSecret output.
        // The webhook URL carries a query token that must not reach the log, and the mail channel
        // points at a free port where nothing listens, so its delivery cannot succeed.
        std::string ini =
            "[CONFIG]\r\nVersion=1.05\r\nIsNew=0\r\nAutoSeo=0\r\nAutoUpdate=0\r\n"
            "AutoPingAndPrompt=0\r\n"
            "[TAVO]\r\nWebID=0\r\n"
            "[WATCH]\r\nEnabled=1\r\nSeoSites=0\r\nFailures=1\r\nHttpMinutes=1\r\nCaFile=" +
            tls.CaFile() +
            "\r\nCount=2\r\n[WATCH_1]\r\nUrl=https://localhost:" + std::to_string(tls.Port()) +
            "/\r\n[WATCH_2]\r\nUrl=" + http.Base() +
            "/\r\n"
            "[SERVE]\r\nMetricsToken=" +
            ProtectSecret(token) +
            "\r\n"
            "[ALERT]\r\nCount=2\r\n"
            "[ALERT_1]\r\nKind=webhook\r\nUrl=" +
            hook.Base() + "/hook?access_token=hook-Token-77\r\nEvents=site_down,site_up\r\n" +
            "[ALERT_2]\r\nKind=smtp\r\nServer=127.0.0.1\r\nPort=" +
            std::to_string(test::FreeLoopbackPort()) +
            "\r\nUser=ops\r\nPassword=" + ProtectSecret("Mail-Secret-55") +
            "\r\nFrom=n@localhost\r\nTo=o@localhost\r\n";
        // Written again with the same name in each test; serve reads it through --ini.
        dir.Write("norvex.ini", ini);
    }
    std::vector<std::string> Args() {
        // Metrics listen on the loopback port chosen in SetUp, and the history file lives in the
        // temporary directory.
        return {"--ini",
                dir.Path() + "norvex.ini",
                "--history",
                dir.Path() + "history.db",
                "serve",
                "--metrics",
                "127.0.0.1:" + std::to_string(metricsPort)};
    }
    // Polls /metrics until `series` shows up.
    Scrape WaitFor(const std::string &series, const std::string &token) {
        // Up to 300 polls at 100 ms give serve about 30 seconds. The last scrape is returned even
        // without the series, so the caller's asserts report the failure.
        Scrape s;
        for (int i = 0; i < 300; ++i) {
            s = Get(metricsPort, "/metrics", {{"Authorization", "Bearer " + token}});
            if (s.body.find("\n" + series + " ") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return s;
    }
    // The number of POST bodies the webhook receiver has got so far.
    size_t Hooks() { return hook.Posts().size(); }

    TempDir dir;
    test::TlsTestServer tls{ValidCert(90), "<p>Shop</p>"};
    test::HttpTestServer http;
    // Atomic because the HTTP server's handler thread reads it.
    std::atomic<bool> siteUp{false};
    test::PostReceiver hook;
    int metricsPort = 0;
};

TEST_F(ServeTest, WatchesServesMetricsAlertsAndStopsCleanly) {
    WriteSettings("Scrape-Token-1");
    test::CliProcess serve(Args());
    ASSERT_GT(serve.Pid(), 0);
    const std::string site = "localhost:" + std::to_string(tls.Port());
    const std::string down = "127.0.0.1:" + std::to_string(http.Port());

    Scrape m = WaitFor("norvex_tls_cert_not_after_timestamp_seconds{site=\"" + site + "\"}",
                       "Scrape-Token-1");
    // On a failed scrape the serve process's stderr is printed to show why.
    ASSERT_EQ(m.status, 200) << serve.Err();
    // Without an Accept header the endpoint answers in the Prometheus text format.
    EXPECT_EQ(m.type, "text/plain; version=0.0.4; charset=utf-8");
    // The exported expiry must equal the test certificate's not-after time in seconds.
    EXPECT_EQ(Sample(m.body, "norvex_tls_cert_not_after_timestamp_seconds{site=\"" + site + "\"}"),
              static_cast<double>(tls.NotAfter()));
    EXPECT_EQ(Sample(m.body, "norvex_tls_cert_valid{site=\"" + site + "\"}"), 1);
    // The plain site may be checked after the TLS site, so it gets its own wait.
    m = WaitFor("norvex_http_up{site=\"" + down + "\"}", "Scrape-Token-1");
    EXPECT_EQ(Sample(m.body, "norvex_http_up{site=\"" + down + "\"}"), 0);
    EXPECT_EQ(Sample(m.body, "norvex_http_status_code{site=\"" + down + "\"}"), 503);
    EXPECT_EQ(Sample(m.body, "norvex_http_up{site=\"" + site + "\"}"), 1);

    // Without the token, or with another, nothing but 401; /healthz stays open.
    EXPECT_EQ(Get(metricsPort, "/metrics").status, 401);
    // A wrong bearer token is refused just like a missing one.
    EXPECT_EQ(Get(metricsPort, "/metrics", {{"Authorization", "Bearer nope"}}).status, 401);
    EXPECT_EQ(Get(metricsPort, "/healthz").body, "ok\n");
    // Asking for OpenMetrics changes both the content type and the ending "# EOF" line.
    Scrape om = Get(metricsPort, "/metrics",
                    {{"Authorization", "Bearer Scrape-Token-1"},
                     {"Accept", "application/openmetrics-text; version=1.0.0"}});
    EXPECT_EQ(om.type, "application/openmetrics-text; version=1.0.0; charset=utf-8");
    EXPECT_TRUE(om.body.ends_with("# EOF\n"));

    // The site down alert reaches the webhook once; the mail channel's server is down.
    for (int i = 0; i < 200 && Hooks() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Exactly one post: the plain site never recovers, so no site_up follows.
    ASSERT_EQ(Hooks(), 1u) << serve.Err();
    nlohmann::json j = nlohmann::json::parse(hook.Posts()[0].body);
    EXPECT_EQ(j["event"], "site_down");
    EXPECT_EQ(j["subject"], down);

    // A second runner of the same settings file waits instead of checking twice.
    test::CliProcess second(Args());
    // The second process reports the lock and keeps running; it is given up to 10 seconds.
    EXPECT_TRUE(second.WaitForErr("already runs the monitors", 10000)) << second.Err();
    second.Signal(SIGTERM);
    // A runner that is only waiting still stops with exit status 0 on SIGTERM.
    EXPECT_EQ(second.Wait(5000), 0);

    // SIGHUP: a new token from the settings file.
    // Only the token changes: the watch's saved state stays, so nothing is told twice.
    ASSERT_TRUE(IniWriteString(dir.Path() + "norvex.ini", "SERVE", "MetricsToken",
                               ProtectSecret("Scrape-Token-2").c_str()));
    serve.Signal(SIGHUP);
    // Waiting for the log line ensures the reload happened before polling with the new token.
    ASSERT_TRUE(serve.WaitForErr("SIGHUP", 5000));
    Scrape again;
    // Polls up to 100 times 50 ms until the new token is accepted.
    for (int i = 0; i < 100 && again.status != 200; ++i) {
        again = Get(metricsPort, "/metrics", {{"Authorization", "Bearer Scrape-Token-2"}});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(again.status, 200);

    // The stop is timed to show that SIGTERM ends serve well before the 5-second wait would run
    // out.
    auto t0 = std::chrono::steady_clock::now();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(5000), 0) << serve.Err();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    std::string log = serve.Err();
    EXPECT_NE(log.find("site watch pass done: 2 sites checked"), std::string::npos) << log;
    EXPECT_NE(log.find("warning alert: site_down: "), std::string::npos) << log;
    EXPECT_NE(log.find("info serve: stopped"), std::string::npos) << log;
    EXPECT_NE(log.find("info serve: history closed"), std::string::npos) << log;
    EXPECT_NE(log.find("ALERT_2 (smtp)"), std::string::npos) << "the mail attempt is logged";
    // Neither token, nor the mail password, nor the webhook's query token may appear in the log.
    for (const char *secret :
         {"Scrape-Token-1", "Scrape-Token-2", "Mail-Secret-55", "hook-Token-77"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    // The whole log is one string; stderr is not a terminal here, so no escape byte may appear.
    for (const std::string &line : {log}) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << "no colours off a terminal";
    }

    // The alert rows with their delivery state.
    test::CliRun rows = test::RunCli({"--ini", dir.Path() + "norvex.ini", "--history",
                                      dir.Path() + "history.db", "--json", "history", "alerts"});
    ASSERT_EQ(rows.status, 0) << rows.err;
    nlohmann::json list = nlohmann::json::parse(rows.out);
    // Each true comparison adds 1, so the counts show how many rows match each channel and state.
    int sent = 0, pending = 0;
    for (const auto &r : list) {
        sent += r["state"] == "sent" && r["channel"] == "ALERT_1 (webhook)";
        pending += r["state"] == "pending" && r["channel"] == "ALERT_2 (smtp)";
    }
    // The webhook delivery is recorded as sent and the unreachable mail channel as pending.
    EXPECT_EQ(sent, 1) << rows.out;
    EXPECT_EQ(pending, 1) << rows.out;
}

// The webmaster services' figures: fetched at the start and kept as metrics; a change of
// indexed pages found by a later pass is an alert of its own event.
TEST(ServeWebmasterTest, FiguresBecomeMetricsAndAChangeIsAnAlert) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    test::FakeWebmaster fake;
    // The fake lists one verified host, and its summary reports 77 searchable pages.
    fake.yandexHosts = nlohmann::json::array({{{"host_id", "https:example.com:443"},
                                               {"ascii_host_url", "https://example.com/"},
                                               {"verified", true}}});
    fake.yandexSummary = {{"https:example.com:443", {{"searchable_pages_count", 77}}}};
    test::PostReceiver hook;
    ASSERT_TRUE(hook.Start());
    // The endpoints file points the webmaster service at the fake's local server.
    dir.Write("endpoints.ini", "[endpoints]\r\n" + fake.EndpointLines());
    // Only a Yandex token is configured, and the webhook listens for webmaster events only.
    dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\nAutoSeo=0\r\nAutoUpdate=0\r\n"
                            "AutoPingAndPrompt=0\r\n[ADDRESS]\r\nurl_0=example.com\r\n"
                            "[WEBMASTER]\r\nYandexToken=yandex-token-1\r\n"
                            "[ALERT]\r\nCount=1\r\n[ALERT_1]\r\nKind=webhook\r\nUrl=" +
                                hook.Base() + "/hook\r\nEvents=webmaster\r\n");
    const int port = test::FreeLoopbackPort();
    test::CliProcess serve({"--ini", dir.Path() + "norvex.ini", "--endpoints",
                            dir.Path() + "endpoints.ini", "--history", dir.Path() + "history.db",
                            "serve", "--metrics", "127.0.0.1:" + std::to_string(port)});
    // The first pass must report one site asked and one with figures within 30 seconds.
    ASSERT_TRUE(serve.WaitForErr("webmaster pass done: 1 sites asked, 1 with figures", 30000))
        << serve.Err();
    const std::string series =
        "norvex_webmaster_value{site=\"example.com\",service=\"yandex\",metric=\"indexed_pages\"}";
    // No MetricsToken is set here, so /metrics answers without an Authorization header.
    EXPECT_EQ(Sample(Get(port, "/metrics").body, series), 77);
    // The first fetch has no earlier figure to compare with, so it raises no alert.
    EXPECT_TRUE(hook.Posts().empty()) << "a first fetch changes nothing";

    {
        // The fake answers from its own server thread, so the summary is swapped under its mutex.
        std::lock_guard lock(fake.mutex);
        fake.yandexSummary = {{"https:example.com:443", {{"searchable_pages_count", 90}}}};
    }
    serve.Signal(SIGHUP); // every pass is due again
    for (int i = 0; i < 200 && hook.Posts().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The change from 77 to 90 produces exactly one webmaster alert.
    ASSERT_EQ(hook.Posts().size(), 1u) << serve.Err();
    nlohmann::json j = nlohmann::json::parse(hook.Posts()[0].body);
    EXPECT_EQ(j["event"], "webmaster");
    EXPECT_EQ(j["subject"], "example.com");
    // The metric now carries the new figure.
    EXPECT_EQ(Sample(Get(port, "/metrics").body, series), 90);
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(5000), 0) << serve.Err();
}

// The daily list's rank of every SEO site, as the window's rank watch does it: kept in
// the history, and a rank that moved by a tenth or more since the fetch before is an alert.
TEST(ServeRankTest, AMovedRankIsAnAlert) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    // The list is kept under the data folder: this test's own, put back at the end.
    const char *oldData = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> savedData =
        oldData ? std::optional<std::string>(oldData) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
    test::HttpTestServer server;
    test::FakeStatsServices fake{server};
    // The zipped list ranks example-one.cn at 2345.
    ASSERT_TRUE(test::WriteZip(dir.Path() + "list.zip", "top-1m.csv",
                               "1,google.com\r\n2345,example-one.cn\r\n"));
    fake.SetList(dir.Read("list.zip"));
    {
        // A rank of 3000 from a day ago is recorded first, so serve's pass has an earlier fetch to
        // compare with.
        HistoryRecorderOptions opt;
        opt.path = dir.Path() + "history.db";
        std::shared_ptr<HistoryRecorder> history = HistoryRecorder::StartBackground(opt);
        SiteFigureObservation o;
        o.time = UtcNowSeconds() - 86400;
        o.site = "example-one.cn";
        o.service = "tranco";
        o.metric = "rank";
        // The day is the whole number of days since the epoch of the observation's time.
        o.day = o.time / 86400;
        o.ok = o.hasValue = true;
        o.value = 3000;
        o.source = "cli";
        history->Record(std::vector<SiteFigureObservation>{o});
        // Flush waits up to 10 seconds for the row to be written, and Stop closes the recorder
        // before serve opens the same file.
        ASSERT_TRUE(history->Flush(std::chrono::seconds(10)));
        history->Stop();
    }
    test::PostReceiver hook;
    ASSERT_TRUE(hook.Start());
    dir.Write("endpoints.ini", "[endpoints]\n" + fake.EndpointLines());
    // The site is configured with its www prefix while the list holds the bare name; the alert's
    // subject keeps the configured form.
    dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\nAutoSeo=0\r\nAutoUpdate=0\r\n"
                            "AutoPingAndPrompt=0\r\n[ADDRESS]\r\nurl_0=www.example-one.cn\r\n"
                            "[ALERT]\r\nCount=1\r\n[ALERT_1]\r\nKind=webhook\r\nUrl=" +
                                hook.Base() + "/hook\r\nEvents=rank\r\n");
    // Metrics are switched off; this test watches only the log and the webhook.
    test::CliProcess serve({"--ini", dir.Path() + "norvex.ini", "--endpoints",
                            dir.Path() + "endpoints.ini", "--history", dir.Path() + "history.db",
                            "serve", "--metrics", "off"});
    ASSERT_TRUE(serve.WaitForErr("rank pass done: 1 sites, 1 ranked", 30000)) << serve.Err();
    for (int i = 0; i < 200 && hook.Posts().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(hook.Posts().size(), 1u) << serve.Err();
    nlohmann::json j = nlohmann::json::parse(hook.Posts()[0].body);
    EXPECT_EQ(j["event"], "rank");
    EXPECT_EQ(j["subject"], "www.example-one.cn");
    // Rank moved from 3000 to 2345, a change of 655, at least 300 (a tenth of 3000), so an alert
    // is raised. Its text shows the new rank with a thousands separator.
    EXPECT_NE(j["text"].get<std::string>().find("2,345"), std::string::npos) << j.dump();
    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(5000), 0) << serve.Err();
    // The saved data folder is put back, or the variable is removed if it was unset before.
    if (savedData)
        ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace norvex
