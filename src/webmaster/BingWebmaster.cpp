#include "webmaster/BingWebmaster.h"

#include "platform/Endpoints.h"
#include "webmaster/ServiceCall.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterDays.h"

#include <utility>

namespace norvex {
namespace {

// Error codes of the service's answers.
constexpr int kInvalidApiKey = 3;
constexpr int kNotAuthorized = 14;

struct BingCall {
    const std::string &key;
    const WebmasterQuery &q;
    WebmasterReport &report;
    int64_t today;
    bool stopped = false; // a refusal that ends this pass (bad key, rate limit)

    // The "d" of a method's answer, or nothing after noting the failure.
    const nlohmann::json *Call(const char *method, const std::string &params, CallResult &r) {
        if (stopped)
            return nullptr;
        HttpRequest req;
        req.url = Endpoint("bing.webmaster") + "/webmaster/api.svc/json/" + method + "?" + params +
                  (params.empty() ? "" : "&") + "apikey=" + UrlComponent(key);
        req.headers.push_back("Accept: application/json");
        req.stop = q.stop;
        r = CallJson(req);
        if (r.Ok()) {
            auto d = r.body.find("d");
            if (r.body.is_object() && d != r.body.end()) {
                // The site list only says whether to go on; the others are answers.
                if (std::string_view(method) != "GetUserSites")
                    report.outcome = WebmasterOutcome::Answered;
                return &*d;
            }
            r.fault = CallFault::BadAnswer;
            r.reason = FaultText(r.fault, r.status);
        }
        // The service tells a bad key and a site it will not serve by an error code.
        if (r.fault == CallFault::BadRequest && r.body.is_object()) {
            auto code = r.body.find("ErrorCode");
            if (code != r.body.end() && code->is_number_integer()) {
                if (code->get<int>() == kInvalidApiKey)
                    r.fault = CallFault::Unauthorized;
                else if (code->get<int>() == kNotAuthorized)
                    r.fault = CallFault::Forbidden;
                if (r.fault != CallFault::BadRequest)
                    r.reason = FaultText(r.fault, r.status) +
                               r.reason.substr(FaultText(CallFault::BadRequest, r.status).size());
            }
        }
        Fail(method, r.reason);
        if (r.fault == CallFault::Unauthorized || r.fault == CallFault::RateLimited)
            stopped = true;
        return nullptr;
    }

    void Fail(const char *method, const std::string &reason) {
        WebmasterObservation o;
        o.site = q.site;
        o.service = "bing";
        o.metric = method;
        o.day = today;
        o.reason = reason;
        o.source = q.source;
        report.observations.push_back(std::move(o));
    }

    void Figure(const char *name, int64_t day, double value) {
        WebmasterObservation o;
        o.site = q.site;
        o.service = "bing";
        o.metric = name;
        o.day = day;
        o.ok = true;
        o.value = value;
        o.source = q.source;
        report.observations.push_back(std::move(o));
    }
};

double Number(const nlohmann::json &row, const char *key, bool &found) {
    auto it = row.find(key);
    found = it != row.end() && it->is_number();
    return found ? it->get<double>() : 0;
}

// The day of a row in the window [today - days + 1, today], or nothing.
std::optional<int64_t> RowDay(const nlohmann::json &row, int64_t today, int days) {
    auto it = row.find("Date");
    if (it == row.end() || !it->is_string())
        return std::nullopt;
    std::optional<int64_t> day = DayOfJsonDate(it->get<std::string>());
    if (!day || *day > today || *day <= today - days)
        return std::nullopt;
    return day;
}

} // namespace

WebmasterReport CBingWebmaster::Fetch(const WebmasterQuery &q) {
    WebmasterReport report;
    report.service = Name();
    if (apiKey_.empty()) {
        report.outcome = WebmasterOutcome::NotConfigured;
        return report;
    }
    int64_t today = q.today ? q.today : TodayUtc();
    BingCall call{apiKey_, q, report, today};
    std::string host = HostOfSite(q.site);

    // The site as the account registered it ("https://example.com/"), and verified.
    CallResult r;
    const nlohmann::json *sites = call.Call("GetUserSites", "", r);
    if (!sites)
        return report;
    std::string siteUrl;
    bool verified = false;
    if (sites->is_array())
        for (const nlohmann::json &s : *sites) {
            auto url = s.find("Url");
            if (url == s.end() || !url->is_string() || HostOfSite(url->get<std::string>()) != host)
                continue;
            siteUrl = url->get<std::string>();
            auto v = s.find("IsVerified");
            verified = v != s.end() && v->is_boolean() && v->get<bool>();
            if (verified)
                break;
        }
    if (siteUrl.empty()) {
        call.Fail("GetUserSites", "该网站不在此 Bing 账号的网站列表中");
        return report;
    }
    report.property = siteUrl;
    if (!verified) {
        call.Fail("GetUserSites", "该网站尚未在 Bing 网站管理员工具中验证");
        return report;
    }
    std::string param = "siteUrl=" + UrlComponent(siteUrl);

    static constexpr std::pair<const char *, const char *> kCrawl[] = {
        {"InIndex", metric::kIndexedPages},
        {"InLinks", "in_links"},
        {"CrawledPages", metric::kCrawledPages},
        {"CrawlErrors", metric::kCrawlErrors},
        {"Code2xx", "code_2xx"},
        {"Code301", "code_301"},
        {"Code302", "code_302"},
        {"Code4xx", "code_4xx"},
        {"Code5xx", "code_5xx"},
        {"AllOtherCodes", "code_other"},
        {"BlockedByRobotsTxt", "blocked_by_robots"}};
    if (const nlohmann::json *rows = call.Call("GetCrawlStats", param, r); rows) {
        if (rows->is_array())
            for (const nlohmann::json &row : *rows) {
                std::optional<int64_t> day = RowDay(row, today, q.days);
                if (!day || !row.is_object())
                    continue;
                for (const auto &[field, name] : kCrawl) {
                    bool found = false;
                    double v = Number(row, field, found);
                    if (found)
                        call.Figure(name, *day, v);
                }
            }
    }

    // Every page of the inbound-link list.
    double links = 0;
    bool complete = false, failed = false;
    for (int page = 0; page < kMaxLinkPages && !failed; ++page) {
        const nlohmann::json *d =
            call.Call("GetLinkCounts", param + "&page=" + std::to_string(page), r);
        if (!d) {
            failed = true;
            break;
        }
        auto list = d->is_object() ? d->find("Links") : d->end();
        if (list != d->end() && list->is_array())
            for (const nlohmann::json &l : *list) {
                bool found = false;
                double c = l.is_object() ? Number(l, "Count", found) : 0;
                links += c;
            }
        bool found = false;
        double total = d->is_object() ? Number(*d, "TotalPages", found) : 0;
        if (!found || page + 1 >= total) {
            complete = true;
            break;
        }
    }
    if (complete)
        call.Figure(metric::kInboundLinks, today, links);
    else if (!failed)
        call.Fail("GetLinkCounts", "外链列表页数过多，未读完");

    if (const nlohmann::json *rows = call.Call("GetRankAndTrafficStats", param, r); rows) {
        if (rows->is_array())
            for (const nlohmann::json &row : *rows) {
                std::optional<int64_t> day = RowDay(row, today, q.days);
                if (!day || !row.is_object())
                    continue;
                bool found = false;
                double clicks = Number(row, "Clicks", found);
                if (found)
                    call.Figure(metric::kClicks, *day, clicks);
                double shows = Number(row, "Impressions", found);
                if (found)
                    call.Figure(metric::kImpressions, *day, shows);
            }
    }
    return report;
}

} // namespace norvex
