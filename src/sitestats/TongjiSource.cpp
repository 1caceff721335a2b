#include "sitestats/TongjiSource.h"

#include "platform/Text.h"
#include "sitestats/AnalyticsHttp.h"
#include "sitestats/UrlEscape.h"

namespace norvex {

int TongjiSource::MinIntervalSeconds() const {
    return 300;
}

AnalyticsFigures TongjiSource::Fetch(std::stop_token stop) {
    AnalyticsFigures f;
    const std::string day = LocalDayDigits();
    HttpRequest req;
    req.url = AnalyticsBase(cfg_, "tongji") +
              "/rest/2.0/tongji/report/getData?access_token=" + UrlEscape(cfg_.token) +
              "&site_id=" + UrlEscape(cfg_.siteId) +
              "&method=overview/getTimeTrendRpt&start_date=" + day + "&end_date=" + day +
              "&metrics=pv_count,visitor_count";
    req.stop = stop;
    const AnalyticsAnswer a = AnalyticsCall(std::move(req));
    if (a.state != AnalyticsState::Ok) {
        TakeFailure(a, f);
        return f;
    }
    // {"error_code": N, "error_msg": ...}: 110/111 are token errors.
    if (a.doc.is_object() && a.doc.contains("error_code")) {
        const int code =
            a.doc["error_code"].is_number_integer() ? a.doc["error_code"].get<int>() : 0;
        f.why = Format("Tongji error %d: ", code) + a.doc.value("error_msg", "").substr(0, 200);
        f.state = code == 110 || code == 111 ? AnalyticsState::BadToken
                  : code == 18 || code == 19 ? AnalyticsState::RateLimited
                                             : AnalyticsState::UnknownSite;
        if (f.state == AnalyticsState::RateLimited)
            f.retryAfterSeconds = 600;
        return f;
    }
    const nlohmann::json *result =
        a.doc.is_object() && a.doc.contains("result") ? &a.doc["result"] : nullptr;
    // "sum": [[pv_count, visitor_count]]; a day without data has "--" in place of numbers.
    if (result && result->is_object() && result->contains("sum") && (*result)["sum"].is_array() &&
        !(*result)["sum"].empty() && (*result)["sum"][0].is_array() &&
        (*result)["sum"][0].size() >= 2) {
        const nlohmann::json &row = (*result)["sum"][0];
        f.pageviewsToday = row[0].is_string() && row[0] == "--" ? 0 : AnalyticsCount(row[0]);
        f.visitorsToday = row[1].is_string() && row[1] == "--" ? 0 : AnalyticsCount(row[1]);
    }
    if (!f.visitorsToday || !f.pageviewsToday) {
        f.why = "the answer is not as documented";
        return f;
    }
    f.state = AnalyticsState::Ok;
    return f;
}

} // namespace norvex
