// The alert rules as tables: a sequence of check results in, the alerts of each step
// out.  One alert per state change or threshold crossing, never a repeat.
#include "health/HealthAlerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace {

// Builds an HTTP result. Up maps to Up, a nonzero status to BadStatus and status 0 to TimedOut.
// Every down check in these tests passes 503 or the default 200, so every failure here is
// BadStatus.
HttpCheckResult Http(bool up, long status = 200) {
    HttpCheckResult r;
    r.verdict = up ? HttpVerdict::Up : status ? HttpVerdict::BadStatus : HttpVerdict::TimedOut;
    r.status = status;
    return r;
}

// Builds a result with a completed handshake. The chain counts as verified only when asked for and
// days is not negative, so Cert(-1) is both unverified and Expired. The problem field checks
// expiry first, then the name, then the chain.
CertCheckResult Cert(int64_t days, bool name = true, bool chain = true) {
    CertCheckResult r;
    r.handshake = true;
    r.daysLeft = days;
    r.nameMatches = name;
    r.chainVerified = chain && days >= 0;
    r.verifyError = r.chainVerified ? "" : "certificate has expired";
    r.expired = days < 0;
    r.problem = r.expired ? CertProblem::Expired
                : !name   ? CertProblem::NameMismatch
                : !chain  ? CertProblem::UntrustedRoot
                          : CertProblem::None;
    return r;
}

// Only daysLeft is set; nullopt stands for an answer that publishes no expiry.
DomainCheck Domain(std::optional<int64_t> days) {
    DomainCheck d;
    d.daysLeft = days;
    return d;
}

// "kind:threshold" for expiring alerts, "kind" otherwise; steps joined by '|'.
std::string Name(const HealthAlert &a) {
    // Maps each alert to the token used in the expected strings. Expiring kinds carry their
    // threshold, so a 7-day certificate alert becomes "cert:7".
    switch (a.kind) {
    case AlertKind::SiteDown:
        return "down";
    case AlertKind::SiteUp:
        return "up";
    case AlertKind::CertExpiring:
        return "cert:" + std::to_string(a.threshold);
    case AlertKind::CertExpired:
        return "cert-expired";
    case AlertKind::CertInvalid:
        return "cert-invalid";
    case AlertKind::CertValid:
        return "cert-valid";
    case AlertKind::CertRenewed:
        return "cert-renewed";
    case AlertKind::DomainExpiring:
        return "domain:" + std::to_string(a.threshold);
    case AlertKind::DomainExpired:
        return "domain-expired";
    case AlertKind::DomainRenewed:
        return "domain-renewed";
    }
    return "?";
}

// Joins one step's alerts with '+'. A step with no alerts becomes "-", so each step keeps its slot
// in the '|'-joined sequence.
std::string Names(const std::vector<HealthAlert> &alerts) {
    std::string out;
    for (const auto &a : alerts)
        out += (out.empty() ? "" : "+") + Name(a);
    return out.empty() ? "-" : out;
}

TEST(HealthAlerts, HttpNeedsNFailuresInARowAndSpeaksOncePerChange) {
    struct Case {
        const char *what;
        int failuresBeforeDown;
        std::vector<bool> ups;
        const char *expected;
    };
    // In "N = 3" the up at step three resets the failure count, so only the third failure of the
    // second run is down. An up with no earlier down is never reported.
    const Case cases[] = {
        {"one lost check is no alert", 2, {true, false, true, false, true}, "-|-|-|-|-"},
        {"two in a row: down once", 2, {true, false, false, false, false}, "-|-|down|-|-"},
        {"back up once", 2, {false, false, true, true}, "-|down|up|-"},
        {"down, up, down again needs N again",
         2,
         {false, false, true, false, false, true},
         "-|down|up|-|down|up"},
        {"N = 1", 1, {true, false, false, true}, "-|down|-|up"},
        {"N = 3", 3, {false, false, true, false, false, false}, "-|-|-|-|-|down"},
        {"first check up is silent", 2, {true, true}, "-|-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The thresholds play no part here; the second argument is the number of failures in a row
        // before SiteDown.
        HealthAlerts alerts({30, 14, 7, 1}, c.failuresBeforeDown);
        std::string got;
        for (bool up : c.ups)
            got +=
                (got.empty() ? "" : "|") + Names(alerts.OnHttp("a.test", Http(up, up ? 200 : 503)));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(HealthAlerts, DaysThresholdsAlertOncePerCrossing) {
    struct Case {
        const char *what;
        std::vector<int64_t> days;
        const char *expected;
    };
    // A jump from 40 to 6 crosses 30, 14 and 7 but reports only 7. A rise to 90 is a renewal and
    // re-arms every threshold, so 20 gives cert:30 again. A rise from 5 to 20 says nothing but
    // still re-arms 7. Day 0 still counts as the 1-day threshold, and -1 is the expiry.
    const Case cases[] = {
        {"far away", {200, 199, 198}, "-|-|-"},
        {"daily countdown",
         {31, 30, 29, 15, 14, 13, 8, 7, 6, 2, 1, 0, -1, -2},
         "-|cert:30|-|-|cert:14|-|-|cert:7|-|-|cert:1|-|cert-expired|-"},
        {"first check already inside", {5, 4, 3}, "cert:7|-|-"},
        {"jump over thresholds says the lowest", {40, 6}, "-|cert:7"},
        {"renewal resets", {10, 90, 20, 10}, "cert:14|cert-renewed|cert:30|cert:14"},
        {"partial renewal is silent and re-arms", {5, 20, 6}, "cert:7|-|cert:7"},
        {"expired at first check", {-3}, "cert-expired"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The thresholds are given unsorted, and the same expectations must still hold.
        HealthAlerts alerts({1, 7, 30, 14}, 2); // any order in
        std::string got;
        for (int64_t d : c.days)
            got += (got.empty() ? "" : "|") + Names(alerts.OnCert("a.test", Cert(d)));
        EXPECT_EQ(got, c.expected);

        // The domain follows the same rules with its own alerts.
        HealthAlerts dom({30, 14, 7, 1}, 2);
        std::string gotDomain;
        for (int64_t d : c.days)
            gotDomain += (gotDomain.empty() ? "" : "|") + Names(dom.OnDomain("a.test", Domain(d)));
        std::string expected = c.expected;
        // Replaces every "cert" with "domain", turning "cert-expired" into "domain-expired". The
        // search restarts from the beginning each time, which ends because "domain" contains no
        // "cert".
        for (size_t p; (p = expected.find("cert")) != std::string::npos;)
            expected.replace(p, 4, "domain");
        EXPECT_EQ(gotDomain, expected);
    }
}

TEST(HealthAlerts, InvalidCertificateAndUnknownResults) {
    HealthAlerts a({30, 14, 7, 1}, 2);
    // Cert(60, false) is a name mismatch: one alert, then silence while the certificate stays
    // invalid.
    EXPECT_EQ(Names(a.OnCert("a.test", Cert(60, false))), "cert-invalid");
    EXPECT_EQ(Names(a.OnCert("a.test", Cert(60, false))), "-");
    EXPECT_EQ(a.Level("a.test"), HealthLevel::Failed);
    // An untrusted chain is a different problem, but the certificate is still invalid, so no new
    // alert.
    EXPECT_EQ(Names(a.OnCert("a.test", Cert(60, true, false))), "-"); // still invalid
    EXPECT_EQ(Names(a.OnCert("a.test", Cert(60))), "cert-valid");
    EXPECT_EQ(a.Level("a.test"), HealthLevel::Ok);

    // No handshake, no answer, no published expiry: nothing changes, nothing is said.
    CertCheckResult none;
    EXPECT_EQ(Names(a.OnCert("a.test", none)), "-");
    EXPECT_EQ(Names(a.OnDomain("a.test", Domain(std::nullopt))), "-");
    // A 3-day expiry that comes with an error is ignored, so no domain:7 alert is raised.
    DomainCheck failed = Domain(3);
    failed.error = "no answer";
    EXPECT_EQ(Names(a.OnDomain("a.test", failed)), "-");
    EXPECT_EQ(a.Level("a.test"), HealthLevel::Ok);
    EXPECT_EQ(a.Level("other.test"), HealthLevel::Unknown);
}

TEST(HealthAlerts, LevelsAndSavedStateSurviveARestart) {
    HealthAlerts a({30, 14, 7, 1}, 2);
    a.OnHttp("down.test", Http(false));
    // One of the two required failures gives Warning before any down alert.
    EXPECT_EQ(a.Level("down.test"), HealthLevel::Warning); // one failure: not down yet
    a.OnHttp("down.test", Http(false));
    EXPECT_EQ(a.Level("down.test"), HealthLevel::Failed);
    a.OnCert("soon.test", Cert(10));
    a.OnHttp("soon.test", Http(true));
    // HTTP is up, but a certificate at 10 days keeps the site at Warning.
    EXPECT_EQ(a.Level("soon.test"), HealthLevel::Warning);
    a.OnDomain("gone.test", Domain(-1));
    EXPECT_EQ(a.Level("gone.test"), HealthLevel::Failed);

    HealthAlerts b({30, 14, 7, 1}, 2);
    // The saved text is followed by a malformed line and a line for host "x"; Load must accept
    // neither.
    b.Load(a.Save() + "garbage line\nx 9 9 9 9 9\n");
    for (const char *host : {"down.test", "soon.test", "gone.test"}) {
        ASSERT_NE(b.State(host), nullptr) << host;
        EXPECT_EQ(*b.State(host), *a.State(host)) << host;
    }
    EXPECT_EQ(b.State("x"), nullptr);
    // No repeats after the restart.
    EXPECT_EQ(Names(b.OnHttp("down.test", Http(false))), "-");
    EXPECT_EQ(Names(b.OnCert("soon.test", Cert(9))), "-");
    EXPECT_EQ(Names(b.OnCert("soon.test", Cert(7))), "cert:7");
}

} // namespace
} // namespace norvex
