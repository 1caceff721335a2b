/*
 * Fetches Plausible's realtime visitor count and today's aggregate of visitors and pageviews for
 * the configured site, using a bearer key. The two GET requests run in order, and the first
 * failure ends the fetch with its failure copied into the result. The result is Ok only when all
 * three counts were read.
 */
#include "sitestats/PlausibleSource.h"

#include "sitestats/AnalyticsHttp.h"
#include "sitestats/UrlEscape.h"

namespace norvex {

int PlausibleSource::MinIntervalSeconds() const {
    return 60; // 120 requests an hour, well within 600
}

AnalyticsFigures PlausibleSource::Fetch(std::stop_token stop) {
    AnalyticsFigures f;
    const std::string base = AnalyticsBase(cfg_, "plausible");
    // Every request shares the base address, the key header and the stop token.
    auto request = [&](const std::string &pathAndQuery) {
        HttpRequest req;
        req.url = base + pathAndQuery;
        req.headers = {"Authorization: Bearer " + cfg_.token, "Accept: application/json"};
        req.stop = stop;
        return AnalyticsCall(std::move(req));
    };
    const std::string site = UrlEscape(cfg_.siteId);
    const AnalyticsAnswer now = request("/api/v1/stats/realtime/visitors?site_id=" + site);
    if (now.state != AnalyticsState::Ok) {
        TakeFailure(now, f);
        return f;
    }
    const AnalyticsAnswer day = request("/api/v1/stats/aggregate?site_id=" + site +
                                        "&period=day&metrics=visitors,pageviews");
    if (day.state != AnalyticsState::Ok) {
        TakeFailure(day, f);
        return f;
    }
    // The realtime answer is a bare number read whole; the aggregate's figures sit under
    // "results". A missing "results" leaves both day counts empty.
    f.visitorsNow = AnalyticsCount(now.doc);
    const nlohmann::json *results = nullptr;
    if (day.doc.is_object() && day.doc.contains("results"))
        results = &day.doc["results"];
    if (results) {
        f.visitorsToday = AnalyticsCountAt(*results, "visitors");
        f.pageviewsToday = AnalyticsCountAt(*results, "pageviews");
    }
    // Any count that is missing makes the whole fetch not Ok, even when the other two counts were
    // read.
    if (!f.visitorsNow || !f.visitorsToday || !f.pageviewsToday) {
        f.why = "the answer is not as documented";
        return f;
    }
    f.state = AnalyticsState::Ok;
    return f;
}

} // namespace norvex
