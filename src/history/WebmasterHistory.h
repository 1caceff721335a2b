#pragma once
// Reading the webmaster services' figures back: the raw rows (norvex-cli history
// webmaster) and, per service, metric and day, the last figure fetched (the panel's
// latest figures and charts), from the raw rows and the roll-ups together.  Texts are
// code page 936.
#include "core/Observation.h"
#include "history/HistoryQuery.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvex {

class HistoryStore;

// Raw rows of `site` in fetch order; `service` empty: every service.
void ForEachWebmaster(const HistoryStore &store, const std::string &site,
                      const std::string &service, const TimeRange &range,
                      const std::function<void(const WebmasterObservation &)> &fn);

struct WebmasterPoint {
    std::string service, metric;
    int64_t day = 0;  // the day the figure is for
    double value = 0; // the last figure fetched for that day
    int64_t fetched = 0;
};

// Figures of days [fromDay, toDay), ordered by service, metric and day.
std::vector<WebmasterPoint> WebmasterFigures(const HistoryStore &store, const std::string &site,
                                             const std::string &service, int64_t fromDay,
                                             int64_t toDay);

// A figure as the last fetch gave it (its latest day), and as the fetch before gave it:
// the change since the last fetch.
struct WebmasterLatest {
    std::string service, metric;
    int64_t day = 0;
    double value = 0;
    int64_t fetched = 0;
    std::optional<double> previous; // none after the first fetch
};

// One per service and metric with a figure, ordered by service and metric.  From the raw
// rows; a figure whose raw rows were pruned comes from the roll-ups, without a change.
std::vector<WebmasterLatest> LatestWebmaster(const HistoryStore &store, const std::string &site);

// A service's last fetch: when, and the calls of it that failed ("metric: reason").
struct WebmasterLastFetch {
    std::string service;
    int64_t fetched = 0;
    std::vector<std::string> failures;
};
std::vector<WebmasterLastFetch> LastWebmasterFetches(const HistoryStore &store,
                                                     const std::string &site);

// The sites with webmaster figures, in name order.
std::vector<std::string> WebmasterSites(const HistoryStore &store);

} // namespace norvex
