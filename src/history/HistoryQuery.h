#pragma once
// Reading the history: raw observations one by one (exports, norvex-cli history) and
// daily series for charts.  A daily series comes from the roll-ups through their
// primary key, plus the raw rows of the days not rolled up yet through the (series,
// time) index; neither scans a table.  Texts are code page 936.
#include "core/Observation.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace norvex {

class HistoryStore;

struct TimeRange {
    int64_t since = std::numeric_limits<int64_t>::min(); // inclusive, Unix seconds
    int64_t until = std::numeric_limits<int64_t>::max(); // exclusive
};

struct SeoSelection {
    std::string site;
    int kind = 0;
    std::string engine; // empty: every engine
    TimeRange range;
};

// Raw rows in time order; `value` is the count as a number when there is one.
void ForEachSeo(
    const HistoryStore &store, const SeoSelection &sel,
    const std::function<void(const SeoObservation &, std::optional<int64_t> value)> &fn);
void ForEachPing(const HistoryStore &store, const std::string &host, const TimeRange &range,
                 const std::function<void(const PingObservation &)> &fn);
void ForEachStats(const HistoryStore &store, const TimeRange &range,
                  const std::function<void(const StatsObservation &, std::optional<int64_t> ip,
                                           std::optional<int64_t> pv)> &fn);

// Site-health checks of one site (the watched site's name, as the site watch keys it),
// in time order, then by kind of check.  Their texts stay UTF-8.
void ForEachHealth(const HistoryStore &store, const std::string &site, const TimeRange &range,
                   const std::function<void(const HealthObservation &)> &fn);

// The newest row of each of `engines` for a site and kind (engines without a row are
// absent), in the order given: what the SEO table needs to tell a failed fetch from a
// count of 0.
std::vector<SeoObservation> LatestSeo(const HistoryStore &store, const std::string &site, int kind,
                                      const std::vector<std::string> &engines);
// The newest row of each kind of check of a site ("http", "cert", "domain"; kinds never
// checked are absent): the last known state before this run's first check.
std::vector<HealthObservation> LatestHealth(const HistoryStore &store, const std::string &site);

// One day of one series.
struct DailyPoint {
    int64_t day = 0;    // Unix day
    std::string series; // the engine for SEO series, the host for ping, "" for stats
    int64_t count = 0;  // observations
    int64_t failures = 0;
    int64_t samples = 0; // observations with a value
    std::optional<int64_t> min, max;
    std::optional<double> avg;
};

// Days [fromDay, toDay) of every engine of a site and kind, ordered by day, engine.
std::vector<DailyPoint> SeoDaily(const HistoryStore &store, const std::string &site, int kind,
                                 int64_t fromDay, int64_t toDay);
// Round-trip times (average of the runs' averages) of a host.
std::vector<DailyPoint> PingDaily(const HistoryStore &store, const std::string &host,
                                  int64_t fromDay, int64_t toDay);

// One day of one kind of check of a site.
struct HealthDailyPoint {
    int64_t day = 0;   // Unix day
    std::string check; // "http", "cert", "domain"
    int64_t checks = 0, ok = 0, warnings = 0, failures = 0;
    int64_t samples = 0; // checks with a total time
    std::optional<int64_t> msMin, msMax;
    std::optional<double> msAvg;
    std::optional<int64_t> daysLeftMin; // fewest days left seen that day
};

// Days [fromDay, toDay) of every kind of check of a site, ordered by day, check.
std::vector<HealthDailyPoint> HealthDaily(const HistoryStore &store, const std::string &site,
                                          int64_t fromDay, int64_t toDay);

} // namespace norvex
