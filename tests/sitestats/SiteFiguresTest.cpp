// Today's sources' answers as history rows.
#include "sitestats/SiteFigures.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// Day 20000 since the Unix epoch plus one hour, in seconds; rows that have no date of their own
// are filed under day 20000.
constexpr int64_t kNow = 20000 * 86400 + 3600;

// Flattens rows into one comparable string: site, service, metric, day and ok or failed, then the
// value cut to an integer only when hasValue is set, then the reason in parentheses only when it
// is not empty, with each row ended by ';'.
std::string Rows(const std::vector<SiteFigureObservation> &rows) {
    std::string out;
    for (const SiteFigureObservation &o : rows) {
        out += o.site + " " + o.service + " " + o.metric + " " + std::to_string(o.day) + " " +
               (o.ok ? "ok" : "failed");
        if (o.hasValue)
            out += " " + std::to_string(static_cast<int64_t>(o.value));
        if (!o.reason.empty())
            out += " (" + o.reason + ")";
        out += ";";
    }
    return out;
}

TEST(SiteFigures, EachAnswerIsARowUnderTheSiteAndDayItIsFor) {
    SiteRank ranked;
    // The site is typed in upper case with a www prefix, but the expected row is filed under the
    // lower-case domain field.
    ranked.site = "WWW.Example.com";
    ranked.domain = "example.com";
    ranked.state = RankState::Ranked;
    ranked.rank = 2345;
    ranked.date = "2024-10-02"; // day 19998
    // A site outside the list keeps its domain but has no rank or date, so its row is dated by
    // kNow and carries a reason instead of a value.
    SiteRank unlisted = ranked;
    unlisted.state = RankState::NotListed;
    unlisted.rank.reset();
    unlisted.date.clear();
    // Neither domain nor state is set: the expected row's site is the raw text lowercased with
    // scheme, port and path removed, and why becomes the failure reason.
    SiteRank silent;
    silent.site = "http://Nobody.example.org:8080/x";
    silent.why = "no list";

    CruxRecord phone;
    phone.state = CruxState::Ok;
    phone.origin = "https://www.example.com";
    phone.metrics[static_cast<size_t>(CruxMetric::Lcp)] = CruxValue{2100, SpeedRating::Good};
    phone.metrics[static_cast<size_t>(CruxMetric::Inp)] = CruxValue{180, SpeedRating::Good};
    // The speed rows are dated by lastDate, which gives day 19997, one day before the rank row;
    // metrics left unset yield no row.
    phone.lastDate = "2024-10-01";
    CruxRecord desktop;
    // NoData is still an answer: one ok row under the form factor alone, with the shortage as its
    // reason, dated by kNow because no lastDate is set.
    desktop.state = CruxState::NoData;
    desktop.formFactor = FormFactor::Desktop;
    CruxRecord refused = desktop;
    refused.state = CruxState::BadKey;
    refused.why = "HTTP 403";
    // NoKey means nothing was asked, so no row at all is expected.
    CruxRecord noKey;
    noKey.state = CruxState::NoKey;

    const struct {
        const char *name;
        std::vector<SiteFigureObservation> rows;
        const char *expected;
    } cases[] = {
        {"ranked", RankObservations(ranked, kNow, "cli"), "example.com tranco rank 19998 ok 2345;"},
        {"outside the list", RankObservations(unlisted, kNow, "cli"),
         "example.com tranco rank 20000 ok (未进入前一百万);"},
        {"no answer", RankObservations(silent, kNow, "cli"),
         "nobody.example.org tranco rank 20000 failed (no list);"},
        {"speed", CruxObservations("www.example.com", phone, kNow, "window"),
         "www.example.com crux phone.lcp_ms 19997 ok 2100;"
         "www.example.com crux phone.inp_ms 19997 ok 180;"},
        {"too little traffic", CruxObservations("https://www.example.com/", desktop, kNow, "cli"),
         "www.example.com crux desktop 20000 ok (数据不足);"},
        {"refused key", CruxObservations("www.example.com", refused, kNow, "cli"),
         "www.example.com crux desktop 20000 failed (HTTP 403);"},
        {"no key: nothing asked", CruxObservations("www.example.com", noKey, kNow, "cli"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rows(c.rows), c.expected);
    }
}

TEST(SiteFigures, AnalyticsFiguresAreForTheLocalDay) {
    AnalyticsConfig cfg;
    cfg.kind = AnalyticsKind::Plausible;
    cfg.siteId = "Example.com";
    AnalyticsFigures f;
    f.state = AnalyticsState::Ok;
    f.visitorsToday = 120;
    f.pageviewsToday = 560;
    // The expected day comes from LocalDayOf itself, because the test's own time zone decides
    // whether kNow falls on day 20000.
    const int64_t day = LocalDayOf(kNow);
    const std::string d = std::to_string(day);
    EXPECT_EQ(Rows(AnalyticsObservations(cfg, f, kNow, "stats")),
              "example.com plausible visitors_today " + d +
                  " ok 120;example.com plausible "
                  "pageviews_today " +
                  d + " ok 560;");
    // A failed fetch gives a single failed row, on the first metric only, whose reason is the text
    // AnalyticsStateText produces for that state.
    f.state = AnalyticsState::BadToken;
    EXPECT_EQ(Rows(AnalyticsObservations(cfg, f, kNow, "stats")),
              "example.com plausible visitors_today " + d + " failed (" + AnalyticsStateText(f) +
                  ");");
    // The statistics account has no site; an unset source asked nothing.
    cfg.kind = AnalyticsKind::Tavo;
    EXPECT_TRUE(AnalyticsObservations(cfg, f, kNow, "stats").empty());
    cfg.kind = AnalyticsKind::Umami;
    f.state = AnalyticsState::NotConfigured;
    EXPECT_TRUE(AnalyticsObservations(cfg, f, kNow, "stats").empty());

    // Local midnight in a zone east of UTC is still the day before in UTC.
    const char *old = std::getenv("TZ");
    // TZ is saved before it is changed and restored straight after the one call, before any
    // assertion, so a failing check cannot leave the zone changed for later tests.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    // One hour before the UTC start of day 20000 is still day 19999 in UTC, but eight hours east
    // it is already day 20000.
    const int64_t localDay = LocalDayOf(20000 * 86400 - 3600); // 07:00 in Shanghai
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(localDay, 20000);
}

TEST(SiteFigures, ASiteIsKnownByItsHostAndRegisteredDomain) {
    // A host that already starts with www gives just itself and its registered domain, with the
    // two-part suffix co.uk kept whole.
    EXPECT_EQ(SiteFigureNames("https://WWW.Example.co.uk/page"),
              (std::vector<std::string>{"www.example.co.uk", "example.co.uk"}));
    // A host without www also yields the www name under its registered domain; blank input yields
    // no names.
    EXPECT_EQ(SiteFigureNames("blog.example.com"),
              (std::vector<std::string>{"blog.example.com", "example.com", "www.example.com"}));
    EXPECT_TRUE(SiteFigureNames("  ").empty());
}

} // namespace
} // namespace norvex
