#pragma once
// Baidu Tongji's report API (OAuth access token): today's pageviews and visitors from
// overview/getTimeTrendRpt.  The report API has no count of visitors online, so "在线"
// stays empty; its daily quota is kept by fetching at most every five minutes.
#include "sitestats/AnalyticsSource.h"

namespace norvex {

class TongjiSource : public AnalyticsSource {
public:
    explicit TongjiSource(AnalyticsConfig cfg) : cfg_(std::move(cfg)) {}
    AnalyticsKind Kind() const override { return AnalyticsKind::Tongji; }
    AnalyticsFigures Fetch(std::stop_token stop) override;
    int MinIntervalSeconds() const override;

private:
    AnalyticsConfig cfg_;
};

} // namespace norvex
