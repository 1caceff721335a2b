#pragma once
// Reading the webmaster services' figures back: the raw rows (norvex-cli history
// webmaster) and, per service, metric and day, the last figure fetched (the panel's
// latest figures and charts), from the raw rows and the roll-ups together.  Texts are
// code page 936.
#include "core/Observation.h"
#include "history/HistoryQuery.h"

#include <cstdint>
#include <functional>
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

// The sites with webmaster figures, in name order.
std::vector<std::string> WebmasterSites(const HistoryStore &store);

} // namespace norvex
