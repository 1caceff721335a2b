#include "sitestats/TrancoApi.h"

#include "platform/Endpoints.h"
#include "platform/Http.h"
#include "sitestats/UrlEscape.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace norvex {
namespace {

bool IsIsoDate(const std::string &s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

} // namespace

TrancoApiResult ParseTrancoApiAnswer(const std::string &body) {
    TrancoApiResult r;
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (!doc.is_object() || !doc.contains("ranks") || !doc["ranks"].is_array()) {
        r.why = "the answer is not the documented JSON";
        return r;
    }
    for (const auto &item : doc["ranks"]) {
        if (!item.is_object())
            continue;
        const auto date = item.find("date");
        const auto rank = item.find("rank");
        if (date == item.end() || rank == item.end() || !date->is_string() ||
            !rank->is_number_integer())
            continue;
        const long long v = rank->get<long long>();
        const std::string d = date->get<std::string>();
        if (v <= 0 || v > UINT32_MAX || !IsIsoDate(d))
            continue;
        r.ranks.push_back({d, static_cast<uint32_t>(v)});
    }
    std::sort(r.ranks.begin(), r.ranks.end(),
              [](const TrancoDayRank &a, const TrancoDayRank &b) { return a.date < b.date; });
    r.state = r.ranks.empty() ? TrancoApiState::NotListed : TrancoApiState::Ok;
    return r;
}

TrancoApiResult QueryTrancoApi(const std::string &domain, std::stop_token stop) {
    HttpRequest req;
    req.url = Endpoint("tranco") + "/api/ranks/domain/" + UrlEscape(domain);
    req.totalTimeoutMs = 30000;
    req.maxBody = 1024 * 1024;
    req.stop = stop;
    const HttpResult res = HttpGet(req);
    TrancoApiResult r;
    r.status = res.status;
    if (!res.ok) {
        r.why = res.error;
        return r;
    }
    if (res.status == 429) {
        r.state = TrancoApiState::RateLimited;
        r.why = "too many queries (HTTP 429)";
        return r;
    }
    if (res.status != 200) {
        r.why = "HTTP status " + std::to_string(res.status);
        return r;
    }
    TrancoApiResult parsed = ParseTrancoApiAnswer(res.body);
    parsed.status = res.status;
    return parsed;
}

} // namespace norvex
