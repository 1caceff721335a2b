#include "alerts/AlertOutbox.h"

#include "platform/Logger.h"
#include "platform/Text.h"

#include <algorithm>

namespace norvex {

AlertOutbox::AlertOutbox(std::shared_ptr<AlertStore> store,
                         std::vector<std::shared_ptr<AlertChannel>> channels)
    : store_(std::move(store)), channels_(std::move(channels)) {}

void AlertOutbox::SetChannels(std::vector<std::shared_ptr<AlertChannel>> channels) {
    channels_ = std::move(channels);
}

int64_t AlertOutbox::Backoff(int attempts) {
    int64_t wait = kFirstRetrySeconds;
    for (int i = 1; i < attempts && wait < kLongestRetrySeconds; ++i)
        wait *= 2;
    return std::min(wait, kLongestRetrySeconds);
}

AlertChannel *AlertOutbox::Find(const std::string &name) const {
    for (const auto &c : channels_)
        if (c->name == name)
            return c.get();
    return nullptr;
}

int AlertOutbox::Submit(const AlertMessage &m, int64_t now) {
    int stored = 0;
    for (const auto &c : channels_) {
        if (!c->Takes(m.event))
            continue;
        AlertRow row;
        row.message = m;
        row.channel = c->name;
        row.created = now;
        row.nextAt = now;
        if (store_->Add(row) > 0)
            ++stored;
        else
            LogError("alerts", "an alert for " + c->name + " could not be kept: " + m.title);
    }
    return stored;
}

int AlertOutbox::Deliver(int64_t now, std::stop_token stop) {
    int delivered = 0;
    for (AlertRow &row : store_->Due(now)) {
        if (stop.stop_requested())
            break;
        AlertChannel *c = Find(row.channel);
        if (!c) {
            // The channel was removed from the settings: nobody can deliver the row.
            row.state = AlertDelivery::GivenUp;
            row.doneAt = now;
            row.lastError = "the channel is no longer in the settings";
            store_->Update(row);
            LogWarning("alerts",
                       row.channel + " no longer exists; alert given up: " + row.message.title);
            continue;
        }
        AlertSendResult r = c->Send(row.message, stop);
        if (stop.stop_requested() && !r.ok)
            break; // an aborted attempt is not counted
        ++row.attempts;
        if (onAttempt)
            onAttempt(*c, r.ok);
        if (r.ok) {
            row.state = AlertDelivery::Sent;
            row.doneAt = now;
            row.lastError.clear();
            ++delivered;
            LogInfo("alerts", "sent to " + c->name + ": " + row.message.title);
        } else {
            row.lastError = r.error;
            if (now - row.created >= kGiveUpSeconds) {
                row.state = AlertDelivery::GivenUp;
                row.doneAt = now;
                LogError("alerts", Format("given up after %d attempts over a day: ", row.attempts) +
                                       c->name + ": " + r.error + ": " + row.message.title);
            } else {
                row.nextAt = now + Backoff(row.attempts);
                LogWarning("alerts", Format("attempt %d failed, next in %lld s: ", row.attempts,
                                            static_cast<long long>(row.nextAt - now)) +
                                         c->name + ": " + r.error);
            }
        }
        if (!store_->Update(row))
            LogError("alerts", "the delivery state of an alert could not be stored");
    }
    return delivered;
}

} // namespace norvex
