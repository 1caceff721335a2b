/*
 * Posted alerts are queued under a mutex and handed to the outbox on the worker thread. The worker
 * also applies channel lists that LoadChannels swaps in. Run wakes on a post, a channel change, a
 * stop, or after kRecheckSeconds, then submits the queued alerts and calls Deliver, so rows that
 * are due again are retried. Start requires the object to be owned by a shared_ptr, since it calls
 * shared_from_this.
 */
#include "app/serve/ServeAlerts.h"

#include "alerts/AlertConfig.h"
#include "core/Observation.h"
#include "core/WorkerThreads.h"
#include "platform/Logger.h"
#include "platform/Text.h"

namespace norvex {

ServeAlerts::ServeAlerts(std::shared_ptr<AlertStore> store,
                         std::shared_ptr<MetricsRegistry> metrics)
    : metrics_(std::move(metrics)), outbox_(std::move(store), {}) {
    // Each delivery attempt is counted by the channel's kind, as sent or as failed.
    outbox_.onAttempt = [m = metrics_](const AlertChannel &c, bool ok) {
        m->Add(ok ? "norvex_alerts_sent_total" : "norvex_alerts_failed_total",
               {{"channel", c.Kind()}});
    };
}

int ServeAlerts::LoadChannels(const std::string &iniPath) {
    AlertChannels read = ReadAlertChannels(iniPath);
    for (const std::string &p : read.problems)
        LogError("alerts", "channel not used: " + p);
    std::vector<std::shared_ptr<AlertChannel>> channels;
    for (auto &c : read.channels) {
        LogInfo("alerts", "channel " + c->name);
        channels.push_back(std::move(c));
    }
    int n = static_cast<int>(channels.size());
    {
        std::lock_guard lock(mutex_);
        channels_ = std::move(channels);
        // The outbox's channels change only in Run, on the worker; this flag tells it to take the
        // new list.
        channelsChanged_ = true;
    }
    cv_.notify_all();
    return n;
}

bool ServeAlerts::Start() {
    std::shared_ptr<ServeAlerts> self = shared_from_this();
    return WorkerThreads::Instance().Start("alerts",
                                           [self](std::stop_token stop) { self->Run(stop); });
}

void ServeAlerts::Post(AlertMessage m) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(m));
    }
    cv_.notify_all();
}

void ServeAlerts::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::deque<AlertMessage> posted;
        {
            std::unique_lock lock(mutex_);
            // The wait ends early on a post, a channel change or a stop. The 30 s timeout lets due
            // retries run even when nothing is posted.
            cv_.wait_for(lock, stop, std::chrono::seconds(kRecheckSeconds),
                         [this] { return !posted_.empty() || channelsChanged_; });
            // swap empties the queue under the lock, while submitting and delivering run outside
            // it, so Post never waits on a slow channel.
            posted.swap(posted_);
            if (channelsChanged_) {
                outbox_.SetChannels(channels_);
                channelsChanged_ = false;
            }
        }
        int64_t now = UtcNowSeconds();
        for (const AlertMessage &m : posted)
            outbox_.Submit(m, now);
        outbox_.Deliver(now, stop);
    }
    Finish();
}

void ServeAlerts::Finish() {
    std::lock_guard lock(mutex_);
    // Alerts posted after the loop ended are submitted but not delivered here.
    for (const AlertMessage &m : posted_)
        outbox_.Submit(m, UtcNowSeconds());
    posted_.clear();
}

} // namespace norvex
