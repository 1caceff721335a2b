#pragma once
// The statistics account of the float window's own service as one analytics source:
// its IP counter is today's visitors and its PV counter today's pageviews; it has no
// count of visitors online.  Reads the account's signed request; stores nothing.
#include "sitestats/AnalyticsSource.h"

namespace norvex {

class TavoSource : public AnalyticsSource {
public:
    explicit TavoSource(AnalyticsConfig cfg) : cfg_(std::move(cfg)) {}
    AnalyticsKind Kind() const override { return AnalyticsKind::Tavo; }
    AnalyticsFigures Fetch(std::stop_token stop) override;
    int MinIntervalSeconds() const override { return 60; }

private:
    AnalyticsConfig cfg_;
};

} // namespace norvex
