#pragma once
// What `serve` does with each observation: hands it on to the history and keeps the
// latest figures as metrics.  Site-health results carry more than their observations
// (the certificate's exact expiry), so the site watch reports them here directly.
// It also counts what each pass saw, for the pass's log line.
#include "app/serve/MetricsRegistry.h"
#include "core/Observation.h"

#include <atomic>
#include <memory>

namespace norvex {

struct SiteCheckResult;

class ServeSink : public ObservationSink {
public:
    ServeSink(std::shared_ptr<ObservationSink> history, std::shared_ptr<MetricsRegistry> metrics);

    void Record(std::vector<SeoObservation> batch) override;
    void Record(PingObservation obs) override;
    void Record(StatsObservation obs) override;
    void Record(HealthObservation obs) override;
    void Record(std::vector<WebmasterObservation> batch) override;
    void Record(std::vector<SiteFigureObservation> batch) override;

    MetricsRegistry &Metrics() { return *metrics_; }

    // One site's checks: HTTP, certificate and domain figures.
    void RecordSite(const SiteCheckResult &r);

    // Counts since the last take: SEO queries answered / asked, ping runs / with loss.
    struct PassCounts {
        int asked = 0, answered = 0;
    };
    PassCounts TakeSeoCounts();
    PassCounts TakePingCounts();

private:
    std::shared_ptr<ObservationSink> history_;
    std::shared_ptr<MetricsRegistry> metrics_;
    std::atomic<int> seoAsked_{0}, seoAnswered_{0}, pingRuns_{0}, pingLossy_{0};
};

} // namespace norvex
