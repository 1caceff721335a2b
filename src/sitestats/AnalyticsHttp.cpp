/*
 * Provides the HTTP and JSON helpers the analytics sources share. AnalyticsCall sends a GET with
 * fixed limits and maps the status to an AnalyticsState, and the count readers take non-negative
 * integers from either answer shape. The clock helpers give today's bounds, and TakeFailure copies
 * an unsuccessful answer into the figures.
 */
#include "sitestats/AnalyticsHttp.h"

#include "platform/Endpoints.h"
#include "platform/Text.h"
#include "platform/Clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace norvex {

AnalyticsAnswer AnalyticsCall(HttpRequest req) {
    req.connectTimeoutMs = 15000;
    req.totalTimeoutMs = 30000;
    req.maxBody = 4u * 1024 * 1024;
    const HttpResult res = HttpGet(req);
    AnalyticsAnswer a;
    if (!res.ok) {
        // A transport failure leaves the state at Failed, with the error text or "no answer".
        a.why = res.error.empty() ? std::string("no answer") : res.error;
        return a;
    }
    switch (res.status) {
    case 200:
        break;
    case 401:
    case 403:
        a.state = AnalyticsState::BadToken;
        a.why = Format("the service refused the token (HTTP %ld)", res.status);
        return a;
    case 404:
        a.state = AnalyticsState::UnknownSite;
        a.why = "the service does not know the site (HTTP 404)";
        return a;
    case 429: {
        a.state = AnalyticsState::RateLimited;
        // Seconds; a date or nothing waits the shortest time.
        char *end = nullptr;
        const long s = std::strtol(res.retryAfter.c_str(), &end, 10);
        // A numeric Retry-After is clamped to 60..86400 seconds, while a date, a blank or a value
        // up to 60 gives 60. For example, "120" waits 120 and "3600000" waits 86400.
        a.retryAfterSeconds =
            end != res.retryAfter.c_str() && s > 60 ? static_cast<int>(s > 86400 ? 86400 : s) : 60;
        a.why = "too many requests (HTTP 429)";
        return a;
    }
    default:
        a.why = Format("HTTP status %ld", res.status);
        return a;
    }
    // Parsing with exceptions off marks bad JSON as discarded instead of throwing.
    a.doc = nlohmann::json::parse(res.body, nullptr, false);
    if (a.doc.is_discarded()) {
        a.why = "the answer is not JSON";
        return a;
    }
    a.state = AnalyticsState::Ok;
    return a;
}

std::optional<int64_t> AnalyticsCount(const nlohmann::json &v) {
    if (v.is_number_integer()) {
        const int64_t n = v.get<int64_t>();
        return n >= 0 ? std::optional<int64_t>(n) : std::nullopt;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The 9e15 cap keeps the double below 2^53, so the cast is exact, and fractions are cut
        // off: 3.7 gives 3.
        return d >= 0 && d < 9e15 ? std::optional<int64_t>(static_cast<int64_t>(d)) : std::nullopt;
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        // Only 1 to 15 plain digits pass, so stoll cannot overflow and signs or blanks are
        // rejected. For example, "0042" gives 42.
        if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoll(s);
    }
    return std::nullopt;
}

std::optional<int64_t> AnalyticsCountAt(const nlohmann::json &v, const char *key) {
    if (!v.is_object())
        return std::nullopt;
    const auto it = v.find(key);
    if (it == v.end())
        return std::nullopt;
    // For the nested shape, only the "value" member is read, and an object without it gives
    // nothing.
    if (it->is_object()) {
        const auto value = it->find("value");
        return value == it->end() ? std::nullopt : AnalyticsCount(*value);
    }
    return AnalyticsCount(*it);
}

int64_t NowMs() {
    return Clock().UtcNow() * 1000;
}

int64_t LocalMidnightMs() {
    std::tm tm = Clock().LocalNow();
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // Setting tm_isdst to -1 lets mktime work out daylight saving for midnight itself, which can
    // differ from the current time's.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm)) * 1000;
}

std::string LocalDayDigits() {
    const std::tm tm = Clock().LocalNow();
    return Format("%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string AnalyticsBase(const AnalyticsConfig &cfg, const char *key) {
    std::string base = cfg.url.empty() ? Endpoint(key) : cfg.url;
    // Trailing slashes are stripped so callers can append paths that begin with '/'.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

void TakeFailure(const AnalyticsAnswer &a, AnalyticsFigures &f) {
    f.state = a.state;
    f.why = a.why;
    f.retryAfterSeconds = a.retryAfterSeconds;
}

} // namespace norvex
