/*
 * Asks the Yandex service in three steps, each needing the one before: the token's user id, that
 * user's hosts to find the site's host id, then the host's summary. Numeric summary fields become
 * today's figures. A failing step adds a failed observation named after it and ends the fetch,
 * leaving the outcome Failed.
 */
#include "webmaster/YandexWebmaster.h"

#include "platform/Endpoints.h"
#include "webmaster/ServiceCall.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterDays.h"

namespace norvex {

WebmasterReport CYandexWebmaster::Fetch(const WebmasterQuery &q) {
    WebmasterReport report;
    report.service = Name();
    if (token_.empty()) {
        report.outcome = WebmasterOutcome::NotConfigured;
        return report;
    }
    int64_t today = q.today ? q.today : TodayUtc();
    auto fail = [&](const char *method, const std::string &reason) {
        WebmasterObservation o;
        o.site = q.site;
        o.service = "yandex";
        o.metric = method;
        o.day = today;
        o.reason = reason;
        o.source = q.source;
        report.observations.push_back(std::move(o));
    };
    // Sends one authorized request for JSON and follows no redirects. An answer that is not a JSON
    // object counts as a bad answer, and any failure is recorded under `method` before false is
    // returned.
    auto call = [&](const std::string &path, const char *method, CallResult &r) {
        HttpRequest req;
        req.url = Endpoint("yandex.webmaster") + path;
        req.headers = {"Authorization: OAuth " + token_, "Accept: application/json"};
        req.maxRedirects = 0;
        req.stop = q.stop;
        r = CallJson(req);
        if (r.Ok() && !r.body.is_object()) {
            r.fault = CallFault::BadAnswer;
            r.reason = FaultText(r.fault, r.status);
        }
        if (!r.Ok())
            fail(method, r.reason);
        return r.Ok();
    };
    CallResult r;
    if (!call("/v4/user", "user", r))
        return report;
    auto uid = r.body.find("user_id");
    if (uid == r.body.end() || !uid->is_number_integer()) {
        fail("user", FaultText(CallFault::BadAnswer, r.status));
        return report;
    }
    std::string user = "/v4/user/" + std::to_string(uid->get<int64_t>());
    if (!call(user + "/hosts", "hosts", r))
        return report;
    std::string host = HostOfSite(q.site), hostId;
    bool verified = false;
    if (auto hosts = r.body.find("hosts"); hosts != r.body.end() && hosts->is_array())
        for (const nlohmann::json &h : *hosts) {
            if (!h.is_object())
                continue;
            std::string id = h.value("host_id", std::string());
            std::string url = h.value("ascii_host_url", std::string());
            // A host matches by the host of its ASCII URL, or of its id when the URL is missing.
            // Entries without an id are skipped.
            if (HostOfSite(url.empty() ? id : url) != host || id.empty())
                continue;
            bool v = h.value("verified", false);
            // The first match is taken, and it is replaced only by a later verified entry while
            // the taken one is unverified.
            if (hostId.empty() || (v && !verified)) {
                hostId = id;
                verified = v;
            }
        }
    if (hostId.empty()) {
        fail("hosts", "该网站不在此 Yandex 账号的网站列表中");
        return report;
    }
    // The property is set before the verification check, so an unverified host is still named in
    // the failed report.
    report.property = hostId;
    if (!verified) {
        fail("hosts", "该网站尚未在 Yandex 网站管理员工具中验证");
        return report;
    }
    if (!call(user + "/hosts/" + UrlComponent(hostId) + "/summary", "summary", r))
        return report;
    report.outcome = WebmasterOutcome::Answered;
    // Only fields present as numbers are copied, so an Answered report may carry fewer than three
    // figures, or none.
    for (auto [field, name] : {std::pair{"searchable_pages_count", metric::kIndexedPages},
                               {"excluded_pages_count", metric::kExcludedPages},
                               {"sqi", metric::kSqi}}) {
        auto it = r.body.find(field);
        if (it == r.body.end() || !it->is_number())
            continue;
        WebmasterObservation o;
        o.site = q.site;
        o.service = "yandex";
        o.metric = name;
        o.day = today;
        o.ok = true;
        o.value = it->get<double>();
        o.source = q.source;
        report.observations.push_back(std::move(o));
    }
    return report;
}

} // namespace norvex
