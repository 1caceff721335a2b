// Webmaster figures in the history: kept per figure's day, the last fetch winning,
// through roll-up and pruning.
#include "history/WebmasterHistory.h"
#include "history/HistoryRetention.h"
#include "history/HistoryStore.h"
#include "history/WebmasterText.h"

#include "HttpTestServer.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kT0 = 20000 * kDay; // a fetch on day 20000

WebmasterObservation Figure(int64_t t, const std::string &service, const std::string &metric,
                            int64_t day, double value) {
    WebmasterObservation o;
    o.time = t;
    o.site = "example.com";
    o.service = service;
    o.metric = metric;
    o.day = day;
    o.ok = true;
    o.value = value;
    o.source = "cli";
    return o;
}

TEST(WebmasterHistory, TheLastFetchOfADayWinsBeforeAndAfterRollUpAndPruning) {
    test::TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    HistoryBatch b;
    b.webmaster = {Figure(kT0 + 10, "bing", "indexed_pages", 19999, 100),
                   Figure(kT0 + 10, "bing", "clicks", 19998, 4),
                   Figure(kT0 + 10, "google", "clicks", 19999, 7)};
    WebmasterObservation failed;
    failed.time = kT0 + 10;
    failed.site = "example.com";
    failed.service = "yandex";
    failed.metric = "summary";
    failed.day = 20000;
    failed.reason = "密钥或授权无效 (HTTP 401)";
    failed.source = "cli";
    b.webmaster.push_back(failed);
    s.Add(b);
    // The next day's fetch tells a new figure for the same day.
    HistoryBatch later;
    later.webmaster = {Figure(kT0 + kDay + 5, "bing", "indexed_pages", 19999, 120),
                       Figure(kT0 + kDay + 5, "bing", "indexed_pages", 20000, 130)};
    s.Add(later);

    auto figures = [&](const std::string &service) {
        std::vector<std::string> out;
        for (const WebmasterPoint &p : WebmasterFigures(s, "example.com", service, 19990, 20010))
            out.push_back(p.service + " " + p.metric + " " + std::to_string(p.day) + " " +
                          std::to_string(static_cast<int>(p.value)));
        return out;
    };
    std::vector<std::string> expected = {"bing clicks 19998 4", "bing indexed_pages 19999 120",
                                         "bing indexed_pages 20000 130"};
    EXPECT_EQ(figures("bing"), expected);
    EXPECT_EQ(figures("").size(), 4u); // google's too; the failure is no figure

    std::vector<WebmasterObservation> raw;
    ForEachWebmaster(s, "example.com", "yandex", TimeRange{},
                     [&](const WebmasterObservation &o) { raw.push_back(o); });
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_FALSE(raw[0].ok);
    EXPECT_EQ(raw[0].reason, failed.reason);

    // Roll up both days and drop every raw row: the figures stay.
    MaintainHistory(s, kT0 + 10 * kDay, 1);
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM webmaster"), 0);
    EXPECT_EQ(figures("bing"), expected);
    // A figure fetched after its day was rolled up joins the roll-up.
    HistoryBatch late;
    late.webmaster = {Figure(kT0 + 9 * kDay, "bing", "clicks", 19998, 6)};
    s.Add(late);
    MaintainHistory(s, kT0 + 30 * kDay, 1);
    EXPECT_EQ(figures("bing")[0], "bing clicks 19998 6");
    EXPECT_EQ(WebmasterSites(s), std::vector<std::string>{"example.com"});
}


// The panel's latest figures and the change since the fetch before, the last fetch's
// failures, and the notice a changed count of indexed pages or inbound links gives.
TEST(WebmasterHistory, LatestFiguresTheirChangeAndTheNotice) {
    test::TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    auto add = [&](std::vector<WebmasterObservation> rows) {
        HistoryBatch b;
        b.webmaster = std::move(rows);
        s.Add(b);
    };
    // First fetch: 28 days of clicks end on day 19998; indexed pages for day 19999.
    add({Figure(kT0, "bing", "clicks", 19997, 3), Figure(kT0, "bing", "clicks", 19998, 4),
         Figure(kT0, "bing", "indexed_pages", 19999, 1200),
         Figure(kT0, "bing", "inbound_links", 20000, 55),
         Figure(kT0, "google", "ctr", 19998, 0.0125)});
    std::vector<WebmasterLatest> latest = LatestWebmaster(s, "example.com");
    ASSERT_EQ(latest.size(), 4u);
    EXPECT_FALSE(latest[0].previous); // a first fetch has no change
    EXPECT_FALSE(WebmasterChangeNotice("example.com", latest, kT0));

    // The next fetch: indexed pages grew, links the same, a call failed.
    WebmasterObservation failed = Figure(kT0 + 3600, "bing", "GetRankAndTrafficStats", 20000, 0);
    failed.ok = false;
    failed.reason = "请求过于频繁 (HTTP 429)";
    add({Figure(kT0 + 3600, "bing", "clicks", 19998, 5), Figure(kT0 + 3600, "bing", "clicks", 19999, 9),
         Figure(kT0 + 3600, "bing", "indexed_pages", 20000, 1250),
         Figure(kT0 + 3600, "bing", "inbound_links", 20000, 55), failed});
    latest = LatestWebmaster(s, "example.com");
    ASSERT_EQ(latest.size(), 4u);
    const WebmasterLatest &clicks = latest[0], &indexed = latest[2], &links = latest[1];
    EXPECT_EQ(clicks.metric, "clicks");
    EXPECT_EQ(clicks.day, 19999);      // the latest day of the latest fetch
    EXPECT_EQ(clicks.previous, 4.0);   // the latest day the fetch before had
    EXPECT_EQ(indexed.value, 1250.0);
    EXPECT_EQ(indexed.previous, 1200.0);
    EXPECT_EQ(links.previous, 55.0);
    EXPECT_EQ(WebmasterChangeText("indexed_pages", indexed.value, indexed.previous), "+50");
    EXPECT_EQ(WebmasterChangeText("inbound_links", links.value, links.previous), "持平");
    EXPECT_EQ(WebmasterChangeText("position", 7.25, 8.0), "-0.8");
    EXPECT_EQ(WebmasterChangeText("ctr", 0.0125, 0.01), "+0.25%");
    EXPECT_EQ(WebmasterValueText("indexed_pages", 1234567), "1,234,567");
    EXPECT_EQ(WebmasterValueText("ctr", 0.0125), "1.25%");

    std::optional<NoticeItem> notice = WebmasterChangeNotice("example.com", latest, kT0 + 3600);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "[example.com] 站长平台数据");
    EXPECT_EQ(notice->content, "☆ Bing索引页面由 1,200 到 1,250；<br/>");
    // Told once: a notice looks only at the fetch that just ran.
    EXPECT_FALSE(WebmasterChangeNotice("example.com", latest, kT0 + 3601));

    std::vector<WebmasterLastFetch> fetches = LastWebmasterFetches(s, "example.com");
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(fetches[0].service, "bing");
    EXPECT_EQ(fetches[0].fetched, kT0 + 3600);
    EXPECT_EQ(fetches[0].failures,
              std::vector<std::string>{"GetRankAndTrafficStats: 请求过于频繁 (HTTP 429)"});
    EXPECT_TRUE(fetches[1].failures.empty());

    // Pruned raw rows: the roll-up's figure, without a change.
    MaintainHistory(s, kT0 + 10 * kDay, 1);
    latest = LatestWebmaster(s, "example.com");
    ASSERT_EQ(latest.size(), 4u);
    EXPECT_EQ(latest[2].value, 1250.0);
    EXPECT_FALSE(latest[2].previous);
}

TEST(WebmasterHistory, ChartsAShareInPercentAndEachServiceAsALine) {
    std::vector<WebmasterPoint> points = {{"google", "ctr", 19998, 0.02, 0},
                                          {"bing", "ctr", 19998, 0.01, 0},
                                          {"bing", "ctr", 19999, 0.015, 0},
                                          {"bing", "clicks", 19999, 9, 0},
                                          {"bing", "ctr", 19990, 0.5, 0}}; // before the range
    ChartData c = WebmasterChart(points, "ctr", 19995, 20002);
    ASSERT_EQ(c.series.size(), 2u);
    EXPECT_EQ(c.series[0].name, "Bing");
    EXPECT_EQ(c.series[0].points.size(), 2u);
    EXPECT_EQ(c.unit, "%");
    EXPECT_EQ(ChartDayText(c, 19998), "2024-10-02\nBing: 1.00%\nGoogle: 2.00%");
    EXPECT_GE(ValueAxis(c).top, 2.0);

    // A service without a CTR of its own: the day's clicks over its impressions, in the
    // chart and among the latest figures; a day without impressions has none.
    std::vector<WebmasterPoint> bing = {{"bing", "clicks", 19998, 3, 0},
                                        {"bing", "impressions", 19998, 300, 0},
                                        {"bing", "clicks", 19999, 5, 0}};
    c = WebmasterChart(bing, "ctr", 19995, 20002);
    ASSERT_EQ(c.series.size(), 1u);
    ASSERT_EQ(c.series[0].points.size(), 1u);
    EXPECT_DOUBLE_EQ(*c.series[0].points[0].value, 1.0);
    std::vector<WebmasterLatest> latest = {{"bing", "clicks", 19998, 3, 1, 6.0},
                                           {"bing", "impressions", 19998, 300, 1, 200.0},
                                           {"google", "clicks", 19998, 1, 1, std::nullopt}};
    AddDerivedCtr(latest);
    ASSERT_EQ(latest.size(), 4u);
    EXPECT_EQ(latest[3].metric, "ctr");
    EXPECT_DOUBLE_EQ(latest[3].value, 0.01);
    EXPECT_DOUBLE_EQ(*latest[3].previous, 0.03);
}

} // namespace
} // namespace norvex
