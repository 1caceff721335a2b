/*
 * Checks the metrics table that a serve pass fills and the pieces that expose it. One shared
 * helper, Fill, writes one sample of every family, and the tests then read that table back in two
 * ways: as Prometheus text and as OpenMetrics text, and through the external promtool checker fed
 * over a pipe. The last test covers two static helpers used when serving: the parser for the
 * listen address and the check of an Authorization header against a token or a Basic login.
 */
#include "app/serve/MetricsRegistry.h"
#include "app/serve/MetricsServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sys/wait.h>

namespace norvex {
namespace {

// One sample of every family, as a pass leaves them.
void Fill(MetricsRegistry &m) {
    // Set returns true for a name the table knows; later calls rely on the same result.
    EXPECT_TRUE(m.Set("norvex_seo_indexed_pages", {{"site", "a.test"}, {"engine", "baidu"}}, 1200));
    m.Set("norvex_seo_backlinks", {{"site", "a.test"}, {"engine", "baidu"}}, 35);
    m.Set("norvex_seo_fetch_success", {{"site", "a.test"}, {"engine", "baidu"}}, 1);
    m.Set("norvex_ping_rtt_seconds", {{"host", "127.0.0.1"}}, 0.000125);
    m.Set("norvex_ping_loss_ratio", {{"host", "127.0.0.1"}}, 0.25);
    m.Set("norvex_http_up", {{"site", "127.0.0.1:8443"}}, 1);
    m.Set("norvex_http_status_code", {{"site", "127.0.0.1:8443"}}, 200);
    // The same family with a different phase label is a second series, not an overwrite of the
    // first.
    m.Set("norvex_http_duration_seconds", {{"site", "127.0.0.1:8443"}, {"phase", "first_byte"}},
          0.012);
    m.Set("norvex_http_duration_seconds", {{"site", "127.0.0.1:8443"}, {"phase", "total"}}, 0.02);
    m.Set("norvex_tls_cert_not_after_timestamp_seconds", {{"site", "127.0.0.1:8443"}}, 1.8e9);
    m.Set("norvex_tls_cert_valid", {{"site", "127.0.0.1:8443"}}, 1);
    m.Set("norvex_domain_expiry_timestamp_seconds", {{"domain", "a.test"}, {"source", "rdap"}},
          1.9e9);
    m.Set("norvex_stats_visitors", {{"kind", "ip"}}, 42);
    m.Set("norvex_check_timestamp_seconds", {{"check", "http"}, {"subject", "127.0.0.1:8443"}},
          1.7e9);
    // Add with no amount counts one, so with the next call's 2 the smtp counter renders as 3.
    EXPECT_TRUE(m.Add("norvex_alerts_sent_total", {{"channel", "smtp"}}));
    m.Add("norvex_alerts_sent_total", {{"channel", "smtp"}}, 2);
    m.Add("norvex_alerts_failed_total", {{"channel", "webhook"}});
    m.Add("norvex_passes_total", {{"kind", "watch"}});
}

TEST(MetricsRegistryTest, RendersBothFormats) {
    MetricsRegistry m;
    Fill(m);
    // Set refuses both a name outside the table and a counter, so counters change only through
    // Add.
    EXPECT_FALSE(m.Set("norvex_unknown", {}, 1)) << "only the table's names";
    EXPECT_FALSE(m.Set("norvex_alerts_sent_total", {{"channel", "x"}}, 1)) << "a counter is added";
    // A label value with quotes, a backslash and a line break stays one line.
    m.Set("norvex_http_up", {{"site", "we\"ird\\site\nx"}}, 0);

    // Prometheus text puts a TYPE line before each family's samples.
    std::string text = m.Render(MetricsFormat::Prometheus);
    EXPECT_NE(text.find("# TYPE norvex_seo_indexed_pages gauge\n"
                        "norvex_seo_indexed_pages{site=\"a.test\",engine=\"baidu\"} 1200\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("norvex_ping_rtt_seconds{host=\"127.0.0.1\"} 0.000125\n"),
              std::string::npos);
    // 1.8e9 must come out as the integer 1800000000, not in exponent notation.
    EXPECT_NE(text.find("norvex_tls_cert_not_after_timestamp_seconds{site=\"127.0.0.1:8443\"} "
                        "1800000000\n"),
              std::string::npos);
    EXPECT_NE(text.find("# TYPE norvex_alerts_sent_total counter\n"
                        "norvex_alerts_sent_total{channel=\"smtp\"} 3\n"),
              std::string::npos);
    // The quote, the backslash and the newline are each escaped with a backslash, keeping the
    // sample on one line.
    EXPECT_NE(text.find("norvex_http_up{site=\"we\\\"ird\\\\site\\nx\"} 0\n"), std::string::npos);
    EXPECT_EQ(text.find("# EOF"), std::string::npos);

    std::string om = m.Render(MetricsFormat::OpenMetrics);
    // OpenMetrics names the counter family without "_total" while its sample keeps it.
    EXPECT_NE(om.find("# TYPE norvex_alerts_sent counter\n"
                      "norvex_alerts_sent_total{channel=\"smtp\"} 3\n"),
              std::string::npos)
        << om;
    EXPECT_TRUE(om.ends_with("# EOF\n"));

    // The OpenMetrics media type is listed first in this Accept value and wins over text/plain
    // with q=0.5.
    EXPECT_EQ(MetricsRegistry::FormatFor("application/openmetrics-text; version=1.0.0,text/"
                                         "plain;version=0.0.4;q=0.5"),
              MetricsFormat::OpenMetrics);
    EXPECT_EQ(MetricsRegistry::FormatFor("text/plain"), MetricsFormat::Prometheus);
    // An empty Accept header falls back to the Prometheus text format.
    EXPECT_EQ(MetricsRegistry::FormatFor(""), MetricsFormat::Prometheus);

    // Forget drops every series whose domain label is a.test, so reading it back gives NaN rather
    // than the old value.
    m.Forget("norvex_domain_expiry_timestamp_seconds", "domain", "a.test");
    EXPECT_TRUE(std::isnan(m.Value("norvex_domain_expiry_timestamp_seconds",
                                   {{"domain", "a.test"}, {"source", "rdap"}})));
}

// Prometheus's own checker finds no naming or format problems (it reads the text
// format; OpenMetrics names a counter's family without "_total", which it would take
// for a family without help).
TEST(MetricsRegistryTest, PromtoolFindsNoProblems) {
    // std::system runs a shell; exit 0 means promtool is on the PATH.
    ASSERT_EQ(std::system("command -v promtool >/dev/null 2>&1"), 0)
        << "promtool (Debian's prometheus, installed by ./build.sh test) is needed";
    MetricsRegistry m;
    Fill(m);
    // The pipe is opened for writing, so the rendered text becomes promtool's stdin, and its
    // report goes to the test's output.
    FILE *p = popen("promtool check metrics 2>&1", "w");
    ASSERT_NE(p, nullptr);
    std::string text = m.Render(MetricsFormat::Prometheus);
    std::fwrite(text.data(), 1, text.size(), p);
    // pclose returns a wait status, so WIFEXITED and WEXITSTATUS decode promtool's own exit code.
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
}

TEST(MetricsRegistryTest, AddressesAndLogins) {
    struct Row {
        const char *text;
        bool ok;
        const char *host;
        int port;
        bool loopback;
    } rows[] = {
        {"127.0.0.1:9477", true, "127.0.0.1", 9477, true},
        {"[::1]:9477", true, "::1", 9477, true},
        {" localhost:80 ", true, "localhost", 80, true},
        {"0.0.0.0:9477", true, "0.0.0.0", 9477, false},
        {"::1:9477", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:99999", false, "", 0, false},
        {"127.0.0.1:9x", false, "", 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        MetricsAddress a;
        ASSERT_EQ(ParseMetricsAddress(r.text, a), r.ok);
        if (!r.ok)
            continue;
        EXPECT_EQ(a.host, r.host);
        EXPECT_EQ(a.port, r.port);
        EXPECT_EQ(a.Loopback(), r.loopback);
    }

    MetricsAccess open;
    // With no token and no login set, any header, even an empty one, is let through.
    EXPECT_TRUE(MetricsServer::Authorized(open, ""));
    MetricsAccess token{"tok-1", "", ""};
    EXPECT_TRUE(MetricsServer::Authorized(token, "Bearer tok-1"));
    EXPECT_FALSE(MetricsServer::Authorized(token, "Bearer tok-2"));
    // The token must match exactly; a header that only starts with it is refused.
    EXPECT_FALSE(MetricsServer::Authorized(token, "Bearer tok-1x"));
    EXPECT_FALSE(MetricsServer::Authorized(token, ""));
    MetricsAccess basic{"", "prom", "pw"};
    EXPECT_TRUE(MetricsServer::Authorized(basic, "Basic cHJvbTpwdw=="));
    // A Basic header whose encoded credential differs by one character is refused.
    EXPECT_FALSE(MetricsServer::Authorized(basic, "Basic cHJvbTpwdX=="));
}

} // namespace
} // namespace norvex
