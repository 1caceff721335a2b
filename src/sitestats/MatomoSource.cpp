/*
 * Fetches three Matomo API reports for the configured site and folds them into one
 * AnalyticsFigures. Each report is a POST through AnalyticsCall, with the token in the body. The
 * shared `call` lambda stops at the first report that fails, after writing that failure's state
 * and reason into the result, so later reports are never asked. The counts are then read from the
 * three answers, and the result is Ok only when all three came out.
 */
#include "sitestats/MatomoSource.h"

#include "sitestats/AnalyticsHttp.h"
#include "sitestats/UrlEscape.h"

namespace norvex {

int MatomoSource::MinIntervalSeconds() const {
    return 60;
}

AnalyticsFigures MatomoSource::Fetch(std::stop_token stop) {
    AnalyticsFigures f;
    const std::string base = AnalyticsBase(cfg_, "matomo");
    if (base.empty()) {
        f.state = AnalyticsState::NoAddress;
        f.why = "no address of the Matomo server is set";
        return f;
    }
    // Returns false both on a transport failure and on an error document; in either case `f`
    // already holds the state and the reason.
    auto call = [&](const std::string &method, const std::string &params, AnalyticsAnswer &out) {
        HttpRequest req;
        req.url = base + "/index.php?module=API&format=JSON&method=" + method +
                  "&idSite=" + UrlEscape(cfg_.siteId) + params;
        req.post = true;
        req.postBody = "token_auth=" + UrlEscape(cfg_.token);
        req.headers = {"Content-Type: application/x-www-form-urlencoded"};
        req.stop = stop;
        out = AnalyticsCall(std::move(req));
        if (out.state != AnalyticsState::Ok) {
            TakeFailure(out, f);
            return false;
        }
        // {"result": "error", "message": ...} with status 200.
        if (out.doc.is_object() && out.doc.value("result", "") == "error") {
            const std::string message = out.doc.value("message", "");
            f.why = "Matomo: " + message.substr(0, 200);
            // The message text picks the state: one mentioning "access" or "token" becomes
            // BadToken, and any other error becomes UnknownSite.
            const bool access = message.find("access") != std::string::npos ||
                                message.find("token") != std::string::npos;
            f.state = access ? AnalyticsState::BadToken : AnalyticsState::UnknownSite;
            return false;
        }
        return true;
    };
    AnalyticsAnswer live, visits, actions;
    // `||` short-circuits, so the reports go in this order and stop at the first failure: live
    // counters, today's visits, then today's actions.
    if (!call("Live.getCounters", "&lastMinutes=5", live) ||
        !call("VisitsSummary.get", "&period=day&date=today", visits) ||
        !call("Actions.get", "&period=day&date=today", actions))
        return f;
    // The live answer is a list, and only its first entry's "visitors" is read; an empty list
    // leaves visitorsNow empty, which fails the check below.
    if (live.doc.is_array() && !live.doc.empty())
        f.visitorsNow = AnalyticsCountAt(live.doc[0], "visitors");
    // Unique visitors need the server's setting for them; visits stand in otherwise.
    f.visitorsToday = AnalyticsCountAt(visits.doc, "nb_uniq_visitors");
    if (!f.visitorsToday)
        f.visitorsToday = AnalyticsCountAt(visits.doc, "nb_visits");
    f.pageviewsToday = AnalyticsCountAt(actions.doc, "nb_pageviews");
    // A day without visits comes back as an empty list.
    if (visits.doc.is_array() && visits.doc.empty())
        f.visitorsToday = 0;
    if (actions.doc.is_array() && actions.doc.empty())
        f.pageviewsToday = 0;
    // Any count still empty leaves `state` at its default and gives a reason.
    if (!f.visitorsNow || !f.visitorsToday || !f.pageviewsToday) {
        f.why = "the answer is not as documented";
        return f;
    }
    f.state = AnalyticsState::Ok;
    return f;
}

} // namespace norvex
