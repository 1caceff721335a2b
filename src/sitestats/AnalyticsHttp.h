#pragma once
// The request and answer handling the analytics services share: a JSON answer read
// with the status mapped to a state, a 429's wait, and the day's bounds.
#include "platform/Http.h"
#include "sitestats/AnalyticsSource.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace norvex {

struct AnalyticsAnswer {
    AnalyticsState state = AnalyticsState::Failed;
    nlohmann::json doc; // the parsed body when state is Ok
    int retryAfterSeconds = 0;
    std::string why;
};

// Sends `req` (time-outs and size cap set here) and reads a JSON answer: 401/403 are
// BadToken, 404 UnknownSite, 429 RateLimited (with Retry-After in seconds, at least 60).
AnalyticsAnswer AnalyticsCall(HttpRequest req);

// A count from a number or a decimal string; nothing for anything else or a negative.
std::optional<int64_t> AnalyticsCount(const nlohmann::json &v);
// `v`[key] as a count, or `v`[key]["value"] (the services' two shapes).
std::optional<int64_t> AnalyticsCountAt(const nlohmann::json &v, const char *key);

// Local midnight and now, as Unix milliseconds; today as "YYYYMMDD" (local).
int64_t LocalMidnightMs();
int64_t NowMs();
std::string LocalDayDigits();

// The service's base address: the configured Url, else the endpoint `key`; no trailing '/'.
std::string AnalyticsBase(const AnalyticsConfig &cfg, const char *key);

// Copies the failure of `a` into `f`.
void TakeFailure(const AnalyticsAnswer &a, AnalyticsFigures &f);

} // namespace norvex
