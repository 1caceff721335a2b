#pragma once
// Umami's API: the active visitors (the last 5 minutes) and the day's stats of a
// website, with an API key (Umami Cloud, "x-umami-api-key") or, for a token of the form
// "user:password", a login (POST /api/auth/login) whose bearer token is then used.
#include "sitestats/AnalyticsSource.h"

namespace norvex {

class UmamiSource : public AnalyticsSource {
public:
    explicit UmamiSource(AnalyticsConfig cfg) : cfg_(std::move(cfg)) {}
    AnalyticsKind Kind() const override { return AnalyticsKind::Umami; }
    AnalyticsFigures Fetch(std::stop_token stop) override;
    int MinIntervalSeconds() const override;

private:
    AnalyticsConfig cfg_;
};

} // namespace norvex
