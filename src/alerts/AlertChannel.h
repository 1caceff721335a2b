#pragma once
// One way of telling the user about an alert besides the popup: a webhook, a chat, a
// push service, mail.  A channel sends one message and says whether it arrived; the
// outbox (AlertOutbox) keeps and retries what did not.
#include "alerts/AlertMessage.h"

#include <set>
#include <stop_token>
#include <string>

namespace norvex {

struct AlertSendResult {
    bool ok = false;
    std::string error; // why not, for the log and the history row (no secrets)
};

class AlertChannel {
public:
    virtual ~AlertChannel() = default;
    // "webhook", "slack", "ntfy", "smtp".
    virtual const char *Kind() const = 0;
    // Sends `m`; blocks for the transfer.
    virtual AlertSendResult Send(const AlertMessage &m, std::stop_token stop) = 0;
    // Where it sends, for the settings page: an address without its query (which may
    // hold a token), or the mail server and the recipients.
    virtual std::string Where() const = 0;

    // The events this channel takes (Events=); empty takes every one.
    void SetEvents(std::set<AlertEvent> events) { events_ = std::move(events); }
    bool Takes(AlertEvent e) const {
        return e == AlertEvent::Test || events_.empty() || events_.count(e) > 0;
    }
    // The channel's name in logs and rows: "ALERT_2 (smtp)".
    std::string name;

private:
    std::set<AlertEvent> events_;
};

} // namespace norvex
