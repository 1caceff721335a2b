#pragma once
// Matomo's reporting API on the user's server: Live.getCounters (the last 5 minutes),
// VisitsSummary.get and Actions.get for today.  token_auth goes in the POST body, never
// in the address.  Errors come with status 200 as {"result": "error"}.
#include "sitestats/AnalyticsSource.h"

namespace norvex {

class MatomoSource : public AnalyticsSource {
public:
    explicit MatomoSource(AnalyticsConfig cfg) : cfg_(std::move(cfg)) {}
    AnalyticsKind Kind() const override { return AnalyticsKind::Matomo; }
    AnalyticsFigures Fetch(std::stop_token stop) override;
    int MinIntervalSeconds() const override;

private:
    AnalyticsConfig cfg_;
};

} // namespace norvex
