#include "FakeStatsServices.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace norvex::test {
namespace {

using nlohmann::json;

TestResponse Json(int status, const json &doc) {
    TestResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = doc.dump();
    return r;
}

// The value of `name` in a query string (no decoding beyond what the tests need).
std::string QueryValue(const std::string &query, const std::string &name) {
    size_t at = 0;
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(at, end - at);
        if (pair.rfind(name + "=", 0) == 0)
            return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

std::string Header(const TestRequest &req, const std::string &name) {
    auto it = req.headers.find(name);
    return it == req.headers.end() ? std::string() : it->second;
}

} // namespace

FakeStatsServices::FakeStatsServices(HttpTestServer &server) : server_(server) {
    server_.On("/top-1m.csv.zip", [this](const TestRequest &) {
        Note("tranco.list");
        std::lock_guard lock(mutex_);
        TestResponse r;
        r.status = listStatus_;
        r.contentType = "application/zip";
        r.body = listStatus_ == 200 ? listZip_ : "not found";
        return r;
    });
    // GET /api/ranks/domain/{domain} -> {"domain": ..., "ranks": [{"date", "rank"}]}
    server_.OnPrefix("/api/ranks/domain/", [this](const TestRequest &req) {
        Note("tranco");
        std::lock_guard lock(mutex_);
        if (ranksStatus_ != 0)
            return Json(ranksStatus_, {{"message", "forced"}});
        const std::string domain = req.path.substr(std::string("/api/ranks/domain/").size());
        json ranks = json::array();
        if (auto it = ranks_.find(domain); it != ranks_.end())
            for (const auto &[date, rank] : it->second)
                ranks.push_back({{"date", date}, {"rank", rank}});
        return Json(200, {{"domain", domain}, {"ranks", ranks}});
    });
    // POST /v1/records:queryRecord?key=KEY {"origin", "formFactor"} -> {"record": ...};
    // 404 NOT_FOUND when the origin has too little data, 400 for a bad key.
    server_.On("/v1/records:queryRecord", [this](const TestRequest &req) {
        Note("crux");
        std::lock_guard lock(mutex_);
        if (cruxStatus_ != 0)
            return Json(cruxStatus_, {{"error", {{"code", cruxStatus_}, {"message", "forced"}}}});
        if (req.method != "POST")
            return Json(405, {{"error", {{"code", 405}}}});
        if (QueryValue(req.query, "key") != cruxKey_)
            return Json(400, {{"error",
                               {{"code", 400},
                                {"message", "API key not valid."},
                                {"status", "INVALID_ARGUMENT"}}}});
        const json q = json::parse(req.body, nullptr, false);
        if (!q.is_object() || !q.contains("origin"))
            return Json(400, {{"error", {{"code", 400}, {"status", "INVALID_ARGUMENT"}}}});
        const std::string key = q["origin"].get<std::string>() + "|" +
                                q.value("formFactor", std::string("ALL_FORM_FACTORS"));
        auto it = crux_.find(key);
        if (it == crux_.end())
            return Json(404, {{"error",
                               {{"code", 404},
                                {"message", "chrome ux report data not found"},
                                {"status", "NOT_FOUND"}}}});
        TestResponse r;
        r.contentType = "application/json";
        r.body = it->second;
        return r;
    });

    // Plausible Stats API v1: bearer key; realtime visitors is a bare number.
    auto plausible = [this](const TestRequest &req, bool realtime) {
        Note("plausible");
        std::lock_guard lock(mutex_);
        if (analyticsStatus_ != 0)
            return Json(analyticsStatus_, {{"error", "forced"}});
        if (Header(req, "Authorization") != "Bearer " + token_)
            return Json(401,
                        {{"error", "Invalid API key or site ID. Please make sure you're using "
                                   "a valid API key with access to the site you've requested."}});
        auto it = sites_.find(QueryValue(req.query, "site_id"));
        if (it == sites_.end())
            return Json(401, {{"error", "Invalid API key or site ID."}});
        if (realtime) {
            TestResponse r;
            r.contentType = "application/json";
            r.body = std::to_string(it->second.now);
            return r;
        }
        return Json(200, {{"results",
                           {{"visitors", {{"value", it->second.visitors}}},
                            {"pageviews", {{"value", it->second.pageviews}}}}}});
    };
    server_.On("/api/v1/stats/realtime/visitors",
               [plausible](const TestRequest &req) { return plausible(req, true); });
    server_.On("/api/v1/stats/aggregate",
               [plausible](const TestRequest &req) { return plausible(req, false); });

    // Umami: POST /api/auth/login {"username", "password"} -> {"token"}; then bearer.
    server_.On("/api/auth/login", [this](const TestRequest &req) {
        Note("umami");
        std::lock_guard lock(mutex_);
        const json q = json::parse(req.body, nullptr, false);
        if (q.is_object() && q.value("username", "") == "admin" &&
            q.value("password", "") == token_)
            return Json(200,
                        {{"token", "umami-session-" + token_}, {"user", {{"username", "admin"}}}});
        return Json(401, {{"message", "Incorrect username and/or password."}});
    });
    // GET /api/websites/{id}/active -> {"visitors": N}; /stats -> {"pageviews": {"value"}...}
    server_.OnPrefix("/api/websites/", [this](const TestRequest &req) {
        Note("umami");
        std::lock_guard lock(mutex_);
        if (analyticsStatus_ != 0)
            return Json(analyticsStatus_, {{"message", "forced"}});
        const bool key = Header(req, "x-umami-api-key") == token_;
        const bool session = Header(req, "Authorization") == "Bearer umami-session-" + token_;
        if (!key && !session)
            return Json(401, {{"message", "Unauthorized"}});
        const std::string rest = req.path.substr(std::string("/api/websites/").size());
        const size_t slash = rest.find('/');
        const std::string id = rest.substr(0, slash);
        const std::string what = slash == std::string::npos ? "" : rest.substr(slash + 1);
        auto it = sites_.find(id);
        if (it == sites_.end())
            return Json(404, {{"message", "Not found"}});
        if (what == "active")
            return Json(200, {{"visitors", it->second.now}});
        if (what == "stats" && !QueryValue(req.query, "startAt").empty() &&
            !QueryValue(req.query, "endAt").empty())
            return Json(200, {{"pageviews", {{"value", it->second.pageviews}, {"prev", 0}}},
                              {"visitors", {{"value", it->second.visitors}, {"prev", 0}}},
                              {"visits", {{"value", it->second.visitors}, {"prev", 0}}}});
        return Json(400, {{"message", "Bad request"}});
    });

    // Matomo: index.php?module=API&method=...&format=JSON, token_auth in the POST body.
    // Errors come with status 200 as {"result": "error", "message"}.
    server_.On("/index.php", [this](const TestRequest &req) {
        Note("matomo");
        std::lock_guard lock(mutex_);
        if (analyticsStatus_ != 0)
            return Json(analyticsStatus_, {{"result", "error"}, {"message", "forced"}});
        if (QueryValue(req.body, "token_auth") != token_)
            return Json(200, {{"result", "error"},
                              {"message", "You can't access this resource as it requires 'view' "
                                          "access for the website id = 1."}});
        auto it = sites_.find(QueryValue(req.query, "idSite"));
        if (it == sites_.end())
            return Json(200,
                        {{"result", "error"}, {"message", "An unexpected website was found."}});
        const std::string method = QueryValue(req.query, "method");
        const Site &s = it->second;
        if (method == "Live.getCounters")
            return Json(200, json::array({{{"visits", std::to_string(s.now)},
                                           {"actions", "0"},
                                           {"visitors", std::to_string(s.now)},
                                           {"visitsConverted", "0"}}}));
        if (method == "VisitsSummary.get")
            return Json(200, {{"nb_uniq_visitors", s.visitors}, {"nb_visits", s.visitors}});
        if (method == "Actions.get")
            return Json(200, {{"nb_pageviews", s.pageviews}, {"nb_uniq_pageviews", s.pageviews}});
        return Json(200, {{"result", "error"}, {"message", "The method does not exist."}});
    });

    // Baidu Tongji report API: errors as {"error_code", "error_msg"}.
    server_.On("/rest/2.0/tongji/report/getData", [this](const TestRequest &req) {
        Note("tongji");
        std::lock_guard lock(mutex_);
        if (analyticsStatus_ != 0)
            return Json(analyticsStatus_, {{"error_code", 1}, {"error_msg", "forced"}});
        if (QueryValue(req.query, "access_token") != token_)
            return Json(200, {{"error_code", 110},
                              {"error_msg", "Access token invalid or no longer valid"}});
        auto it = sites_.find(QueryValue(req.query, "site_id"));
        if (it == sites_.end())
            return Json(200, {{"error_code", 17004}, {"error_msg", "site id error"}});
        const std::string day = QueryValue(req.query, "start_date");
        const Site &s = it->second;
        return Json(
            200,
            {{"result",
              {{"offset", 0},
               {"timeSpan", {day}},
               {"fields", {"simple_date_title", "pv_count", "visitor_count"}},
               {"total", 1},
               {"sum", {{s.pageviews, s.visitors}}},
               {"items", {{{day}}, {{s.pageviews, s.visitors}}, json::array(), json::array()}}}}});
    });
}

std::string FakeStatsServices::EndpointLines() const {
    const std::string b = server_.Base();
    return "tranco=" + b + "\ntranco.list=" + b + "/top-1m.csv.zip\ncrux=" + b +
           "\nplausible=" + b + "\numami=" + b + "\nmatomo=" + b + "\ntongji=" + b + "\n";
}

void FakeStatsServices::SetList(std::string zipBytes, int status) {
    std::lock_guard lock(mutex_);
    listZip_ = std::move(zipBytes);
    listStatus_ = status;
}

void FakeStatsServices::SetRanks(const std::string &domain,
                                 std::vector<std::pair<std::string, int>> ranks) {
    std::lock_guard lock(mutex_);
    ranks_[domain] = std::move(ranks);
}

void FakeStatsServices::ForceRanksStatus(int status) {
    std::lock_guard lock(mutex_);
    ranksStatus_ = status;
}

void FakeStatsServices::SetCruxKey(std::string key) {
    std::lock_guard lock(mutex_);
    cruxKey_ = std::move(key);
}

void FakeStatsServices::SetCrux(const std::string &origin, const std::string &formFactor,
                                std::string recordJson) {
    std::lock_guard lock(mutex_);
    crux_[origin + "|" + formFactor] = std::move(recordJson);
}

void FakeStatsServices::ForceCruxStatus(int status) {
    std::lock_guard lock(mutex_);
    cruxStatus_ = status;
}

void FakeStatsServices::SetAnalyticsSite(Site site) {
    std::lock_guard lock(mutex_);
    sites_[site.id] = site;
}

void FakeStatsServices::SetAnalyticsToken(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
}

void FakeStatsServices::ForceAnalyticsStatus(int status) {
    std::lock_guard lock(mutex_);
    analyticsStatus_ = status;
}

int FakeStatsServices::Count(const std::string &service) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(service);
    return it == counts_.end() ? 0 : it->second;
}

void FakeStatsServices::OnRequest(std::function<void(const std::string &)> fn) {
    std::lock_guard lock(mutex_);
    onRequest_ = std::move(fn);
}

void FakeStatsServices::Note(const std::string &service) {
    std::function<void(const std::string &)> hook;
    {
        std::lock_guard lock(mutex_);
        ++counts_[service];
        hook = onRequest_;
    }
    if (hook)
        hook(service);
}

} // namespace norvex::test
