#include "sitestats/UmamiSource.h"

#include "sitestats/AnalyticsHttp.h"
#include "sitestats/UrlEscape.h"

namespace norvex {

int UmamiSource::MinIntervalSeconds() const {
    return 60;
}

AnalyticsFigures UmamiSource::Fetch(std::stop_token stop) {
    AnalyticsFigures f;
    std::string base = AnalyticsBase(cfg_, "umami");
    // Umami Cloud's API lives at /v1 without the /api of a server of one's own.
    const bool cloud = base.size() >= 3 && base.compare(base.size() - 3, 3, "/v1") == 0;
    const std::string api = cloud ? base : base + "/api";
    std::string auth;
    const size_t colon = cfg_.token.find(':');
    if (colon != std::string::npos && !cloud) {
        nlohmann::json login;
        login["username"] = cfg_.token.substr(0, colon);
        login["password"] = cfg_.token.substr(colon + 1);
        HttpRequest req;
        req.url = api + "/auth/login";
        req.post = true;
        req.postBody = login.dump();
        req.headers = {"Content-Type: application/json"};
        req.stop = stop;
        const AnalyticsAnswer a = AnalyticsCall(std::move(req));
        if (a.state != AnalyticsState::Ok) {
            TakeFailure(a, f);
            if (f.state == AnalyticsState::UnknownSite)
                f.state = AnalyticsState::Failed; // no login page: not about the site
            return f;
        }
        if (!a.doc.is_object() || !a.doc.contains("token") || !a.doc["token"].is_string()) {
            f.why = "the login answer holds no token";
            return f;
        }
        auth = "Authorization: Bearer " + a.doc["token"].get<std::string>();
    } else {
        auth = "x-umami-api-key: " + cfg_.token;
    }
    auto request = [&](const std::string &pathAndQuery) {
        HttpRequest req;
        req.url = api + "/websites/" + UrlEscape(cfg_.siteId) + pathAndQuery;
        req.headers = {auth, "Accept: application/json"};
        req.stop = stop;
        return AnalyticsCall(std::move(req));
    };
    const AnalyticsAnswer active = request("/active");
    if (active.state != AnalyticsState::Ok) {
        TakeFailure(active, f);
        return f;
    }
    const AnalyticsAnswer stats = request("/stats?startAt=" + std::to_string(LocalMidnightMs()) +
                                          "&endAt=" + std::to_string(NowMs()));
    if (stats.state != AnalyticsState::Ok) {
        TakeFailure(stats, f);
        return f;
    }
    // Older servers name the active count "x".
    f.visitorsNow = AnalyticsCountAt(active.doc, "visitors");
    if (!f.visitorsNow)
        f.visitorsNow = AnalyticsCountAt(active.doc, "x");
    f.visitorsToday = AnalyticsCountAt(stats.doc, "visitors");
    f.pageviewsToday = AnalyticsCountAt(stats.doc, "pageviews");
    if (!f.visitorsNow || !f.visitorsToday || !f.pageviewsToday) {
        f.why = "the answer is not as documented";
        return f;
    }
    f.state = AnalyticsState::Ok;
    return f;
}

} // namespace norvex
