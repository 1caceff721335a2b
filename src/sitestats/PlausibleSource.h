#pragma once
// Plausible's Stats API (v1): realtime visitors (the last 5 minutes) and today's
// aggregate of visitors and pageviews, with a bearer key.  The API allows 600 requests
// an hour; a fetch makes two.
#include "sitestats/AnalyticsSource.h"

namespace norvex {

class PlausibleSource : public AnalyticsSource {
public:
    explicit PlausibleSource(AnalyticsConfig cfg) : cfg_(std::move(cfg)) {}
    AnalyticsKind Kind() const override { return AnalyticsKind::Plausible; }
    AnalyticsFigures Fetch(std::stop_token stop) override;
    int MinIntervalSeconds() const override;

private:
    AnalyticsConfig cfg_;
};

} // namespace norvex
