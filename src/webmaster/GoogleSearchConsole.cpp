/*
 * Reads a site's Search Console data. FindProperty picks the account's property whose host matches
 * the site. Fetch then runs one date-dimension searchAnalytics query and one query each for the
 * top queries and top pages, turning rows into per-day observations and top lists. Inspect uses
 * the same property lookup before a URL Inspection call. Every request goes through Call, which
 * attaches a bearer token from auth_ and, on a 401, asks for a renewed token and tries once more.
 * Failed calls become observations or reasons rather than exceptions, so one report can hold both
 * data and failures.
 */
#include "webmaster/GoogleSearchConsole.h"

#include "platform/Endpoints.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterDays.h"

namespace norvex {
namespace {

// A missing or non-numeric field reads as 0, so a row lacking "ctr" still yields a row with ctr 0
// instead of being dropped.
double Num(const nlohmann::json &row, const char *key) {
    auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<double>() : 0;
}

// Returns empty for a non-object, a missing key or a non-string value. It is used both for
// sites.list entries and for the inspection result.
std::string Str(const nlohmann::json &o, const char *key) {
    if (!o.is_object())
        return {};
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Appends to out without clearing it, one row per entry of "rows" whose first key is a string;
// other rows are skipped. That first key is the date for a date query, and the query text or page
// URL for the top lists.
void TopRows(const nlohmann::json &answer, std::vector<WebmasterTopRow> &out) {
    auto rows = answer.is_object() ? answer.find("rows") : answer.end();
    if (!answer.is_object() || rows == answer.end() || !rows->is_array())
        return;
    for (const nlohmann::json &row : *rows) {
        auto keys = row.find("keys");
        if (keys == row.end() || !keys->is_array() || keys->empty() || !(*keys)[0].is_string())
            continue;
        out.push_back({(*keys)[0].get<std::string>(), Num(row, "clicks"), Num(row, "impressions"),
                       Num(row, "ctr"), Num(row, "position")});
    }
}

} // namespace

CallResult CGoogleSearchConsole::Call(HttpRequest req) {
    req.maxRedirects = 0;
    // base keeps the caller's headers so each attempt rebuilds them from scratch with exactly one
    // Authorization line.
    std::vector<std::string> base = req.headers;
    base.push_back("Accept: application/json");
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Passes true only on the second attempt, after the first came back 401, so only the retry
        // asks for a fresh token.
        TokenResult t = auth_->Token(attempt > 0, req.stop);
        if (t.token.empty()) {
            CallResult r;
            // An empty token with no fault of its own is reported as Unauthorized so the caller
            // still gets a fault; otherwise the auth fault, such as Network, passes through with
            // its reason.
            r.fault = t.fault == CallFault::None ? CallFault::Unauthorized : t.fault;
            r.reason = t.reason;
            return r;
        }
        req.headers = base;
        req.headers.push_back("Authorization: Bearer " + t.token);
        CallResult r = CallJson(req);
        // Only a 401 on the first attempt loops. Any other result, and whatever the second attempt
        // returns, goes back as is.
        if (r.fault != CallFault::Unauthorized || attempt > 0)
            return r;
    }
    return {};
}

// On a failed sites.list call, fail holds that call's result. When nothing matched, fail holds a
// Forbidden fault with a reason. On success, fail still holds the list answer.
std::string CGoogleSearchConsole::FindProperty(const std::string &site, std::stop_token stop,
                                               CallResult &fail) {
    HttpRequest req;
    req.url = Endpoint("google.searchconsole") + "/webmasters/v3/sites";
    req.stop = stop;
    fail = Call(req);
    if (!fail.Ok())
        return {};
    std::string host = HostOfSite(site);
    // A domain property covers every scheme and subdomain; else the https prefix, else http.
    std::string best;
    int bestRank = 0;
    bool unverifiedOnly = false;
    auto entries = fail.body.is_object() ? fail.body.find("siteEntry") : fail.body.end();
    if (fail.body.is_object() && entries != fail.body.end() && entries->is_array())
        for (const nlohmann::json &e : *entries) {
            std::string url = Str(e, "siteUrl");
            if (url.empty() || HostOfSite(url) != host)
                continue;
            // Unverified entries are never picked. The flag is set when one is seen while nothing
            // usable has been chosen, and a later usable entry clears it.
            if (Str(e, "permissionLevel") == "siteUnverifiedUser") {
                unverifiedOnly = best.empty();
                continue;
            }
            int rank = url.rfind("sc-domain:", 0) == 0 ? 3 : url.rfind("https://", 0) == 0 ? 2 : 1;
            if (rank > bestRank) {
                best = url;
                bestRank = rank;
                unverifiedOnly = false;
            }
        }
    // The flag chooses between the message for "matched, but only unverified" and the one for "no
    // matching property"; status stays that of the successful list call.
    if (best.empty()) {
        fail.fault = CallFault::Forbidden;
        fail.reason = unverifiedOnly ? "该网站尚未在 Search Console 中验证"
                                     : "Search Console 中没有该网站的资源";
    }
    return best;
}

CallResult CGoogleSearchConsole::Query(const std::string &property, const nlohmann::json &body,
                                       std::stop_token stop) {
    HttpRequest req;
    req.url = Endpoint("google.searchconsole") + "/webmasters/v3/sites/" + UrlComponent(property) +
              "/searchAnalytics/query";
    req.post = true;
    req.postBody = body.dump();
    req.headers = {"Content-Type: application/json"};
    req.stop = stop;
    return Call(req);
}

WebmasterReport CGoogleSearchConsole::Fetch(const WebmasterQuery &q) {
    WebmasterReport report;
    report.service = Name();
    // Without an auth object, or with one not configured, nothing is called and the report carries
    // NotConfigured and no observations.
    if (!auth_ || !auth_->Configured()) {
        report.outcome = WebmasterOutcome::NotConfigured;
        return report;
    }
    // A non-zero q.today fixes the day number used for every date range below.
    int64_t today = q.today ? q.today : TodayUtc();
    // Records a failed call as an observation with ok left false and the API method name in place
    // of a metric.
    auto fail = [&](const char *method, const std::string &reason) {
        WebmasterObservation o;
        o.site = q.site;
        o.service = "google";
        o.metric = method;
        o.day = today;
        o.reason = reason;
        o.source = q.source;
        report.observations.push_back(std::move(o));
    };
    CallResult r;
    std::string property = FindProperty(q.site, q.stop, r);
    if (property.empty()) {
        fail("sites.list", r.reason);
        return report;
    }
    report.property = property;

    // The range covers q.days days ending today inclusive: with q.days 7 and today D, startDate is
    // D-6 and endDate is D.
    r = Query(property,
              {{"startDate", IsoOfDay(today - q.days + 1)},
               {"endDate", IsoOfDay(today)},
               {"dimensions", {"date"}},
               {"rowLimit", 25000}},
              q.stop);
    if (!r.Ok()) {
        fail("searchAnalytics.query", r.reason);
        // A token or rate-limit failure ends the fetch without the top lists; any other failure
        // still tries them.
        if (r.fault == CallFault::Unauthorized || r.fault == CallFault::RateLimited)
            return report;
    } else {
        report.outcome = WebmasterOutcome::Answered;
        std::vector<WebmasterTopRow> days;
        TopRows(r.body, days);
        for (const WebmasterTopRow &d : days) {
            // Rows whose date key doesn't parse are dropped; each parsed day yields four ok
            // observations: clicks, impressions, ctr and position.
            std::optional<int64_t> day = DayOfIso(d.key);
            if (!day)
                continue;
            for (auto [name, v] : {std::pair{metric::kClicks, d.clicks},
                                   {metric::kImpressions, d.impressions},
                                   {metric::kCtr, d.ctr},
                                   {metric::kPosition, d.position}}) {
                WebmasterObservation o;
                o.site = q.site;
                o.service = "google";
                o.metric = name;
                o.day = *day;
                o.ok = true;
                o.value = v;
                o.source = q.source;
                report.observations.push_back(std::move(o));
            }
        }
    }
    // Two top-list queries over the last kTopDays days, each with up to kTopRows rows. A rate
    // limit stops the rest, while other failures skip only that list. Either success marks the
    // report Answered, even when the date query failed.
    for (auto [dimension, into] :
         {std::pair{"query", &report.topQueries}, std::pair{"page", &report.topPages}}) {
        r = Query(property,
                  {{"startDate", IsoOfDay(today - kTopDays + 1)},
                   {"endDate", IsoOfDay(today)},
                   {"dimensions", {dimension}},
                   {"rowLimit", kTopRows}},
                  q.stop);
        if (!r.Ok()) {
            fail("searchAnalytics.query", r.reason);
            if (r.fault == CallFault::RateLimited)
                break;
            continue;
        }
        report.outcome = WebmasterOutcome::Answered;
        TopRows(r.body, *into);
    }
    return report;
}

// Looks up the property for the host of pageUrl, then asks for that page's index status. ok is set
// only when the answer has an inspectionResult.indexStatusResult object. Its string fields are
// copied as given, or left empty when missing.
UrlInspection CGoogleSearchConsole::Inspect(const std::string &pageUrl, std::stop_token stop) {
    UrlInspection out;
    if (!auth_ || !auth_->Configured()) {
        out.reason = "未设置 Google 登录";
        return out;
    }
    CallResult r;
    out.property = FindProperty(pageUrl, stop, r);
    if (out.property.empty()) {
        out.reason = r.reason;
        return out;
    }
    HttpRequest req;
    req.url = Endpoint("google.searchconsole") + "/v1/urlInspection/index:inspect";
    req.post = true;
    req.postBody = nlohmann::json{{"inspectionUrl", pageUrl}, {"siteUrl", out.property}}.dump();
    req.headers = {"Content-Type: application/json"};
    req.stop = stop;
    r = Call(req);
    if (!r.Ok()) {
        out.reason = r.reason;
        return out;
    }
    nlohmann::json result =
        r.body.is_object() ? r.body.value("inspectionResult", nlohmann::json()) : nlohmann::json();
    nlohmann::json index =
        result.is_object() ? result.value("indexStatusResult", nlohmann::json()) : nlohmann::json();
    if (!index.is_object()) {
        // A successful call whose body lacks that object is reported as BadAnswer with the call's
        // status.
        out.reason = FaultText(CallFault::BadAnswer, r.status);
        return out;
    }
    out.ok = true;
    out.verdict = Str(index, "verdict");
    out.coverageState = Str(index, "coverageState");
    out.indexingState = Str(index, "indexingState");
    out.pageFetchState = Str(index, "pageFetchState");
    out.robotsTxtState = Str(index, "robotsTxtState");
    out.lastCrawlTime = Str(index, "lastCrawlTime");
    out.googleCanonical = Str(index, "googleCanonical");
    return out;
}

} // namespace norvex
