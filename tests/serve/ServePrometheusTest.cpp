// The service end to end: norvex-cli serve watching a loopback TLS site, Debian's
// Prometheus scraping it (the certificate's expiry read back through PromQL), promtool
// checking a scrape, and the site going down and up again, told once each by webhook
// and by mail (aiosmtpd with STARTTLS and a login).
#include "platform/Secrets.h"

#include "CliProcess.h"
#include "PostReceiver.h"
#include "SmtpTestServer.h"
#include "TlsTestServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace norvex {
namespace {

using test::TempDir;

// A certificate of the test authority for localhost, valid from yesterday for `days`.
test::TestCertSpec ValidCert(int days) {
    test::TestCertSpec spec;
    spec.notBeforeDays = -1;
    spec.notAfterDays = days;
    return spec;
}
using namespace std::chrono_literals;

class Prometheus {
public:
    Prometheus(const std::string &dir, int target, const std::string &tokenFile) {
        port_ = test::FreeLoopbackPort();
        std::ofstream(dir + "prometheus.yml")
            << "global:\n  scrape_interval: 1s\n"
               "scrape_configs:\n  - job_name: norvex\n"
               "    authorization:\n      credentials_file: "
            << tokenFile << "\n    static_configs:\n      - targets: [\"127.0.0.1:" << target
            << "\"]\n";
        std::vector<std::string> args = {
            "/usr/bin/prometheus", "--config.file=" + dir + "prometheus.yml",
            "--storage.tsdb.path=" + dir + "tsdb",
            "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=warn"};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (dir + "prometheus.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0)
            pid_ = pid;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Prometheus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The first result's value of an instant query, or nullopt.
    std::optional<std::string> Query(const std::string &promql) {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(2);
        auto r = c.Get("/api/v1/query?query=" + httplib::detail::encode_query_param(promql));
        if (!r || r->status != 200)
            return std::nullopt;
        nlohmann::json j = nlohmann::json::parse(r->body, nullptr, false);
        if (j.is_discarded() || j["data"]["result"].empty())
            return std::nullopt;
        return j["data"]["result"][0]["value"][1].get<std::string>();
    }

private:
    int pid_ = -1;
    int port_ = 0;
};

template <typename F> bool Eventually(F f, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f())
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return f();
}

TEST(ServePrometheusTest, ScrapedAndAlertedEndToEnd) {
    ASSERT_EQ(std::system("test -x /usr/bin/prometheus && test -x /usr/bin/promtool"), 0)
        << "Debian's prometheus package is needed (./build.sh test installs it)";
    TempDir dir;
    // The service finds the key where its settings' secrets were made.
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    SetSecretKeyFileOverride(dir.Path() + "norvex/secret.key");
    test::TlsTestServer site{ValidCert(60), "<p>Shop</p>"};
    test::SmtpTestServer smtp(test::SmtpTestServer::Mode::StartTls, site.LeafFile(), site.KeyFile(),
                              "ops", "Mail-Pass-3");
    ASSERT_TRUE(smtp.Ready());
    test::PostReceiver hook;
    ASSERT_TRUE(hook.Start());
    const int metrics = test::FreeLoopbackPort();
    const std::string token = "Prom-Token-8";
    dir.Write("token", token);
    dir.Write("norvex.ini",
              "[CONFIG]\r\nVersion=1.05\r\nIsNew=0\r\nAutoSeo=0\r\nAutoUpdate=0\r\n"
              "[TAVO]\r\nWebID=0\r\n"
              "[WATCH]\r\nSeoSites=0\r\nFailures=1\r\nCaFile=" +
                  site.CaFile() + "\r\nCount=1\r\n[WATCH_1]\r\nUrl=https://localhost:" +
                  std::to_string(site.Port()) +
                  "/\r\n[SERVE]\r\nMetricsToken=" + ProtectSecret(token) +
                  "\r\n[ALERT]\r\nCount=2\r\n[ALERT_1]\r\nKind=webhook\r\nUrl=" + hook.Base() +
                  "/hook\r\nEvents=site_down,site_up\r\n"
                  "[ALERT_2]\r\nKind=smtp\r\nServer=localhost\r\nPort=" +
                  std::to_string(smtp.Port()) +
                  "\r\nSecurity=starttls\r\nUser=ops\r\nPassword=" + ProtectSecret("Mail-Pass-3") +
                  "\r\nFrom=norvex@localhost\r\nTo=ops@localhost\r\n"
                  "Events=site_down,site_up\r\nCaFile=" +
                  site.CaFile() + "\r\n");
    SetSecretKeyFileOverride("");
    test::CliProcess serve({"--ini", dir.Path() + "norvex.ini", "--history",
                            dir.Path() + "history.db", "serve", "--metrics",
                            "127.0.0.1:" + std::to_string(metrics)});
    Prometheus prom(dir.Path(), metrics, dir.Path() + "token");

    // PromQL through the HTTP API gives the certificate's notAfter.
    std::optional<std::string> notAfter;
    ASSERT_TRUE(Eventually(
        [&] {
            notAfter = prom.Query("norvex_tls_cert_not_after_timestamp_seconds");
            return notAfter.has_value();
        },
        60s))
        << serve.Err() << dir.Read("prometheus.log");
    EXPECT_EQ(std::stoll(*notAfter), site.NotAfter());
    EXPECT_EQ(prom.Query("norvex_http_up").value_or(""), "1");

    // promtool finds nothing wrong with a scrape.
    httplib::Client scrape("127.0.0.1", metrics);
    auto page = scrape.Get("/metrics", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(page && page->status == 200);
    dir.Write("scrape.txt", page->body);
    std::string check = "promtool check metrics < " + dir.Path() + "scrape.txt";
    EXPECT_EQ(std::system(check.c_str()), 0) << page->body;

    // Down, then up: SIGHUP makes every check due at once.
    site.SetStatus(503);
    serve.Signal(SIGHUP);
    ASSERT_TRUE(Eventually([&] { return prom.Query("norvex_http_up").value_or("") == "0"; }, 60s))
        << serve.Err();
    site.SetStatus(200);
    serve.Signal(SIGHUP);
    ASSERT_TRUE(Eventually([&] { return prom.Query("norvex_http_up").value_or("") == "1"; }, 60s));
    ASSERT_TRUE(Eventually([&] { return smtp.Messages().size() >= 2; }, 60s)) << serve.Err();
    std::vector<std::string> events;
    for (const test::ReceivedPost &p : hook.Posts())
        events.push_back(nlohmann::json::parse(p.body)["event"]);
    EXPECT_EQ(events, (std::vector<std::string>{"site_down", "site_up"}));
    std::vector<test::SmtpTestMessage> mails = smtp.Messages();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_TRUE(mails[0].tls && mails[0].authenticated);
    EXPECT_NE(mails[0].data.find("X-Norvex-Event: site_down"), std::string::npos);
    EXPECT_NE(mails[1].data.find("X-Norvex-Event: site_up"), std::string::npos);

    serve.Signal(SIGTERM);
    EXPECT_EQ(serve.Wait(5000), 0);
    std::string log = serve.Err();
    for (const char *secret : {"Prom-Token-8", "Mail-Pass-3"})
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

} // namespace
} // namespace norvex
