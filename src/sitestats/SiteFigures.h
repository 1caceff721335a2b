#pragma once
// The answers of today's statistics sources as history observations: the daily list's
// rank, each p75 of the real-user speed report per form factor, and the analytics
// service's visitors and pageviews.  Each figure is one row under the site it is for
// (the registered domain for the rank, the origin's host for the speed, the analytics
// service's site) and the day it is for.
#include "core/Observation.h"
#include "sitestats/AnalyticsSource.h"
#include "sitestats/CruxReport.h"
#include "sitestats/SiteRank.h"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

// Metric names: "rank"; "<form factor>.<lcp_ms|inp_ms|cls|fcp_ms|ttfb_ms>"; a speed
// answer without figures is "<form factor>"; "visitors_now", "visitors_today",
// "pageviews_today".
inline constexpr const char *kRankMetric = "rank";
const char *CruxMetricKey(CruxMetric m); // "lcp_ms", ...

// The calendar day of `now` on this machine's clock, as a Unix day: what "today" is to
// an analytics service of the site owner's own time zone.
int64_t LocalDayOf(int64_t now);

// `source` names who asked (source::kWindow, kCli, kStats).
std::vector<SiteFigureObservation> RankObservations(const SiteRank &r, int64_t now,
                                                    const char *source);
// Nothing for a report that was not asked (no key).
std::vector<SiteFigureObservation> CruxObservations(const std::string &site, const CruxRecord &r,
                                                    int64_t now, const char *source);
// Nothing when no source is configured or for the statistics account (it has no site).
std::vector<SiteFigureObservation> AnalyticsObservations(const AnalyticsConfig &cfg,
                                                         const AnalyticsFigures &f, int64_t now,
                                                         const char *source);

// The names a site's figures may be stored under: its host, its registered domain and
// that domain with "www.", each once.
std::vector<std::string> SiteFigureNames(const std::string &site);

} // namespace norvex
