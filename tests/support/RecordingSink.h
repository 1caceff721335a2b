#pragma once
// An observation sink that keeps what it is given, installed for the lifetime of the
// object (the process's previous sink is restored afterwards).
#include "core/Observation.h"

#include <memory>
#include <mutex>
#include <vector>

namespace norvex::test {

class RecordingSink : public ObservationSink {
public:
    void Record(std::vector<SeoObservation> batch) override {
        std::lock_guard lock(mutex_);
        for (auto &o : batch)
            seo_.push_back(std::move(o));
    }
    void Record(PingObservation obs) override {
        std::lock_guard lock(mutex_);
        ping_.push_back(std::move(obs));
    }
    void Record(StatsObservation obs) override {
        std::lock_guard lock(mutex_);
        stats_.push_back(std::move(obs));
    }
    void Record(HealthObservation obs) override {
        std::lock_guard lock(mutex_);
        health_.push_back(std::move(obs));
    }
    void Record(std::vector<WebmasterObservation> batch) override {
        std::lock_guard lock(mutex_);
        for (auto &o : batch)
            webmaster_.push_back(std::move(o));
    }
    void Record(std::vector<SiteFigureObservation> batch) override {
        std::lock_guard lock(mutex_);
        for (auto &o : batch)
            figures_.push_back(std::move(o));
    }
    std::vector<SiteFigureObservation> Figures() {
        std::lock_guard lock(mutex_);
        return figures_;
    }
    std::vector<WebmasterObservation> Webmaster() {
        std::lock_guard lock(mutex_);
        return webmaster_;
    }
    std::vector<HealthObservation> Health() {
        std::lock_guard lock(mutex_);
        return health_;
    }
    std::vector<SeoObservation> Seo() {
        std::lock_guard lock(mutex_);
        return seo_;
    }
    std::vector<PingObservation> Ping() {
        std::lock_guard lock(mutex_);
        return ping_;
    }
    std::vector<StatsObservation> Stats() {
        std::lock_guard lock(mutex_);
        return stats_;
    }

private:
    std::mutex mutex_;
    std::vector<SeoObservation> seo_;
    std::vector<PingObservation> ping_;
    std::vector<StatsObservation> stats_;
    std::vector<HealthObservation> health_;
    std::vector<WebmasterObservation> webmaster_;
    std::vector<SiteFigureObservation> figures_;
};

class ScopedSink {
public:
    ScopedSink() : previous_(CurrentObservationSink()) { SetObservationSink(sink_); }
    ~ScopedSink() { SetObservationSink(previous_); }
    RecordingSink &operator*() { return *sink_; }
    RecordingSink *operator->() { return sink_.get(); }

private:
    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    std::shared_ptr<ObservationSink> previous_;
};

} // namespace norvex::test
