/*
 * Folds a report's observations into one summary. Failed calls become failure texts, and the
 * latest indexed and link figures are kept. The four traffic metrics are grouped by day in a map,
 * so days come out in ascending order before the totals are taken.
 */
#include "webmaster/WebmasterSummary.h"

#include <map>
#include <string_view>

namespace norvex {

WebmasterSummary Summarize(const WebmasterReport &report, const std::string &site) {
    WebmasterSummary s;
    s.service = report.service;
    s.site = site;
    s.answered = report.outcome == WebmasterOutcome::Answered;
    std::map<int64_t, WebmasterDay> days;
    int64_t indexedDay = INT64_MIN, linksDay = INT64_MIN;
    for (const WebmasterObservation &o : report.observations) {
        if (!o.ok) {
            s.failures.push_back(o.metric + ": " + o.reason);
            continue;
        }
        std::string_view m = o.metric;
        // With >= the figure of the latest day wins, and of two figures on the same day, the one
        // observed later wins.
        if (m == metric::kIndexedPages && o.day >= indexedDay) {
            indexedDay = o.day;
            s.indexedPages = o.value;
        } else if (m == metric::kInboundLinks && o.day >= linksDay) {
            linksDay = o.day;
            s.inboundLinks = o.value;
        } else if (m == metric::kClicks || m == metric::kImpressions || m == metric::kCtr ||
                   m == metric::kPosition) {
            WebmasterDay &d = days[o.day];
            d.day = o.day;
            (m == metric::kClicks        ? d.clicks
             : m == metric::kImpressions ? d.impressions
             : m == metric::kCtr         ? d.ctr
                                         : d.position) = o.value;
        }
    }
    double clicks = 0, shows = 0, weighted = 0, weight = 0;
    bool anyClicks = false, anyShows = false;
    for (auto &[day, d] : days) {
        if (d.clicks) {
            clicks += *d.clicks;
            anyClicks = true;
        }
        if (d.impressions) {
            shows += *d.impressions;
            anyShows = true;
            if (d.position) {
                weighted += *d.position * *d.impressions;
                weight += *d.impressions;
            }
        }
        s.days.push_back(d);
    }
    if (anyClicks)
        s.clicks = clicks;
    if (anyShows)
        s.impressions = shows;
    // CTR comes from the sums, not from the daily ctr values: 10 clicks over 400 impressions gives
    // 0.025.
    if (anyClicks && anyShows && shows > 0)
        s.ctr = clicks / shows;
    // Only days with both position and impressions count. Position 2 on 100 impressions and 5 on
    // 300 gives (200 + 1500) / 400 = 4.25.
    if (weight > 0)
        s.position = weighted / weight;
    return s;
}

} // namespace norvex
