#pragma once
// Kind=webhook: an HTTP POST of the alert as a JSON object to Url=:
//   {"event": "site_down", "subject": "...", "title": "...", "text": "...",
//    "time": "2026-01-02T03:04:05Z", "timestamp": 1767323045, "source": "norvex"}
// Texts are UTF-8.  Any 2xx answer is a delivery.  Slack and ntfy change the body only.
#include "alerts/AlertChannel.h"

#include <string>

namespace norvex {

class WebhookChannel : public AlertChannel {
public:
    explicit WebhookChannel(std::string url, std::string caFile = {});
    const char *Kind() const override { return "webhook"; }
    AlertSendResult Send(const AlertMessage &m, std::stop_token stop) override;
    std::string Where() const override { return url_.substr(0, url_.find_first_of("?#")); }

    // The request body for `m`, and where it goes.
    virtual std::string Body(const AlertMessage &m) const;
    virtual std::string Target() const { return url_; }

protected:
    std::string url_;
    std::string caFile_;
};

// "2026-01-02T03:04:05Z".
std::string IsoUtc(int64_t t);

} // namespace norvex
