// Figures of today's statistics sources in the history: kept per figure's day under the
// site's names, the last fetch winning, through roll-up and pruning.
#include "history/SiteFigureHistory.h"
#include "history/HistoryRetention.h"
#include "history/HistoryStore.h"

#include "HttpTestServer.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kT0 = 20000 * kDay;

SiteFigureObservation Figure(int64_t t, const std::string &site, const std::string &service,
                             const std::string &metric, int64_t day, std::optional<double> value) {
    SiteFigureObservation o;
    o.time = t;
    o.site = site;
    o.service = service;
    o.metric = metric;
    o.day = day;
    o.ok = true;
    o.hasValue = value.has_value();
    o.value = value.value_or(0);
    o.source = "cli";
    return o;
}

std::vector<std::string> Points(const HistoryStore &s, const SiteFigureFilter &f) {
    std::vector<std::string> out;
    for (const SiteFigurePoint &p : SiteFigurePoints(s, f, 19990, 20040))
        out.push_back(p.service + " " + p.metric + " " + std::to_string(p.day) + " " +
                      std::to_string(static_cast<int64_t>(p.value)));
    return out;
}

TEST(SiteFigureHistory, RoundTripUnderEveryNameThroughRollUpAndPruning) {
    test::TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    HistoryBatch b;
    b.figures = {Figure(kT0 + 10, "example.com", "tranco", "rank", 19999, 5000),
                 Figure(kT0 + 10, "www.example.com", "crux", "phone.lcp_ms", 19998, 2100),
                 Figure(kT0 + 10, "www.example.com", "crux", "phone.cls", 19998, 0.05),
                 Figure(kT0 + 10, "www.example.com", "crux", "desktop", 19998, std::nullopt),
                 Figure(kT0 + 20, "example.com", "plausible", "visitors_today", 20000, 12),
                 Figure(kT0 + 20, "example.com", "plausible", "pageviews_today", 20000, 40),
                 Figure(kT0 + 10, "other.org", "tranco", "rank", 19999, 7)};
    SiteFigureObservation failed =
        Figure(kT0 + 30, "例子.cn", "umami", "visitors_today", 20000, std::nullopt);
    failed.ok = false;
    failed.reason = "密钥无效";
    b.figures.push_back(failed);
    s.Add(b);
    // A later fetch of the same day: the visitors grew.
    HistoryBatch later;
    later.figures = {Figure(kT0 + 3600, "example.com", "plausible", "visitors_today", 20000, 30)};
    s.Add(later);

    const SiteFigureFilter all{{"example.com", "www.example.com"}, "", ""};
    const std::vector<std::string> expected = {
        "crux phone.cls 19998 0", "crux phone.lcp_ms 19998 2100",
        "plausible pageviews_today 20000 40", "plausible visitors_today 20000 30",
        "tranco rank 19999 5000"};
    EXPECT_EQ(Points(s, all), expected); // the no-data answer is no figure
    EXPECT_EQ(Points(s, {{"example.com", "www.example.com"}, "crux", "phone."}),
              (std::vector<std::string>{"crux phone.cls 19998 0", "crux phone.lcp_ms 19998 2100"}));
    EXPECT_EQ(Points(s, {{"example.com"}, "analytics", "visitors"}),
              std::vector<std::string>{"plausible visitors_today 20000 30"});
    EXPECT_TRUE(Points(s, {{}, "", ""}).empty());
    // The figure fetched before a time: what a new rank is compared with.
    const SiteFigureFilter rank{{"example.com"}, "tranco", "rank"};
    EXPECT_EQ(LastFigureBefore(s, rank, kT0 + 11)->value, 5000);
    EXPECT_FALSE(LastFigureBefore(s, rank, kT0 + 10));

    // Raw rows keep the answers without figures and the failures, in fetch order.
    std::vector<SiteFigureObservation> raw;
    ForEachSiteFigure(s, {{"www.example.com", "例子.cn"}, "", ""}, TimeRange{},
                      [&](const SiteFigureObservation &o) { raw.push_back(o); });
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_EQ(raw[0].metric, "desktop");
    EXPECT_TRUE(raw[0].ok);
    EXPECT_FALSE(raw[0].hasValue);
    EXPECT_EQ(raw[3].site, "例子.cn");
    EXPECT_FALSE(raw[3].ok);
    EXPECT_EQ(raw[3].reason, "密钥无效");
    EXPECT_EQ(s.Db().QueryText("SELECT site FROM sitefigure WHERE service = 'umami'"),
              "\xe4\xbe\x8b\xe5\xad\x90.cn"); // UTF-8 in the file

    // Roll up and drop every raw row: the figures stay; a late figure joins its day.
    MaintainHistory(s, kT0 + 10 * kDay, 1);
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM sitefigure"), 0);
    EXPECT_EQ(Points(s, all), expected);
    HistoryBatch late;
    late.figures = {Figure(kT0 + 9 * kDay, "example.com", "tranco", "rank", 19999, 4800)};
    s.Add(late);
    MaintainHistory(s, kT0 + 30 * kDay, 1);
    EXPECT_EQ(Points(s, {{"example.com"}, "tranco", ""}),
              std::vector<std::string>{"tranco rank 19999 4800"});
    // From the roll-ups alone once the raw rows are gone.
    EXPECT_EQ(LastFigureBefore(s, rank, kT0 + 40 * kDay)->value, 4800);
}

} // namespace
} // namespace norvex
