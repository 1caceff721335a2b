// Webmaster figures in the history: kept per figure's day, the last fetch winning,
// through roll-up and pruning.
#include "history/WebmasterHistory.h"
#include "history/HistoryRetention.h"
#include "history/HistoryStore.h"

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

} // namespace
} // namespace norvex
