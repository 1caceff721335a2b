#pragma once
// Reading back the figures of today's statistics sources (rank, real-user speed,
// visitors): the raw rows (norvex-cli history rank|speed|stats) and, per service, metric
// and day, the last figure fetched (the trends panel, the rank change notice).  A site
// is asked about under each of its names (`sites`: host, registered domain...).  Texts
// are code page 936.
#include "core/Observation.h"
#include "history/HistoryQuery.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvex {

class HistoryStore;

// Which rows: the sites' names, a service ("" any; "analytics" every analytics service)
// and a metric prefix ("" any; "phone." the phone figures).
struct SiteFigureFilter {
    std::vector<std::string> sites;
    std::string service;
    std::string metricPrefix;
};

// Raw rows in fetch order.
void ForEachSiteFigure(const HistoryStore &store, const SiteFigureFilter &filter,
                       const TimeRange &range,
                       const std::function<void(const SiteFigureObservation &)> &fn);

struct SiteFigurePoint {
    std::string service, metric;
    int64_t day = 0;
    double value = 0; // the last figure fetched for that day
    int64_t fetched = 0;
};

// Figures of days [fromDay, toDay), ordered by service, metric and day.
std::vector<SiteFigurePoint> SiteFigurePoints(const HistoryStore &store,
                                              const SiteFigureFilter &filter, int64_t fromDay,
                                              int64_t toDay);

// The figure fetched last before `before` (Unix seconds), from the raw rows and the
// roll-ups; none when there is none.
std::optional<SiteFigurePoint> LastFigureBefore(const HistoryStore &store,
                                                const SiteFigureFilter &filter, int64_t before);

// The analytics services' names, as stored in the service column.
bool IsAnalyticsService(const std::string &service);

} // namespace norvex
