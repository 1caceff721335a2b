#include "sitestats/TavoSource.h"

#include "platform/Endpoints.h"
#include "platform/Http.h"
#include "platform/Random.h"
#include "sitestats/AnalyticsHttp.h"
#include "sitestats/TavoFetch.h"

namespace norvex {

AnalyticsFigures TavoSource::Fetch(std::stop_token stop) {
    AnalyticsFigures f;
    if (cfg_.webId == 0) {
        f.state = AnalyticsState::NotConfigured;
        return f;
    }
    const int ran = static_cast<int>(RandomBelow(0x80000000u));
    const std::string sig = TavoSignature(cfg_.webId, cfg_.password, Endpoint("stats.salt"));
    HttpRequest req;
    req.url = TavoRequestUrl(Endpoint("stats.api"), cfg_.webId, cfg_.password, sig, ran);
    req.stop = stop;
    req.totalTimeoutMs = 30000;
    req.maxBody = 64 * 1024;
    const HttpResult res = HttpGet(req);
    std::string ip, pv;
    if (!res.ok || res.status != 200 || !ParseTavoAnswer(res.body, ip, pv)) {
        f.why = !res.ok ? res.error : "the service gave no counters";
        return f;
    }
    f.visitorsToday = AnalyticsCount(nlohmann::json(ip));
    f.pageviewsToday = AnalyticsCount(nlohmann::json(pv));
    if (!f.visitorsToday || !f.pageviewsToday) {
        f.why = "the counters are not whole numbers";
        return f;
    }
    f.state = AnalyticsState::Ok;
    return f;
}

} // namespace norvex
