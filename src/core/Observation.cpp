#include "core/Observation.h"
#include "platform/Clock.h"

#include <chrono>
#include <mutex>

namespace norvex {
namespace {

std::mutex g_sinkMutex;
std::shared_ptr<ObservationSink> g_sink;

} // namespace

void SetObservationSink(std::shared_ptr<ObservationSink> sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

std::shared_ptr<ObservationSink> CurrentObservationSink() {
    std::lock_guard lock(g_sinkMutex);
    return g_sink;
}

const char *HealthLevelName(int level) {
    switch (level) {
    case 1:
        return "ok";
    case 2:
        return "warning";
    case 3:
        return "failed";
    default:
        return "unknown";
    }
}

int64_t UtcNowSeconds() {
    return Clock().UtcNow();
}

void RecordObservations(std::vector<SeoObservation> batch) {
    std::shared_ptr<ObservationSink> sink = CurrentObservationSink();
    if (!sink || batch.empty())
        return;
    int64_t now = UtcNowSeconds();
    for (SeoObservation &o : batch)
        if (o.time == 0)
            o.time = now;
    sink->Record(std::move(batch));
}

void RecordObservation(PingObservation obs) {
    std::shared_ptr<ObservationSink> sink = CurrentObservationSink();
    if (!sink)
        return;
    if (obs.time == 0)
        obs.time = UtcNowSeconds();
    sink->Record(std::move(obs));
}

void RecordObservations(std::vector<WebmasterObservation> batch) {
    std::shared_ptr<ObservationSink> sink = CurrentObservationSink();
    if (!sink || batch.empty())
        return;
    int64_t now = UtcNowSeconds();
    for (WebmasterObservation &o : batch)
        if (o.time == 0)
            o.time = now;
    sink->Record(std::move(batch));
}

void RecordObservations(std::vector<SiteFigureObservation> batch) {
    std::shared_ptr<ObservationSink> sink = CurrentObservationSink();
    if (!sink || batch.empty())
        return;
    int64_t now = UtcNowSeconds();
    for (SiteFigureObservation &o : batch)
        if (o.time == 0)
            o.time = now;
    sink->Record(std::move(batch));
}

void RecordObservation(StatsObservation obs) {
    std::shared_ptr<ObservationSink> sink = CurrentObservationSink();
    if (!sink)
        return;
    if (obs.time == 0)
        obs.time = UtcNowSeconds();
    sink->Record(std::move(obs));
}

void RecordObservation(HealthObservation obs) {
    std::shared_ptr<ObservationSink> sink = CurrentObservationSink();
    if (!sink)
        return;
    if (obs.time == 0)
        obs.time = UtcNowSeconds();
    sink->Record(std::move(obs));
}

} // namespace norvex
