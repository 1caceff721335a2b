#pragma once
// Kind=ntfy: Url= names the topic ("https://host/topic"); the alert is published as
// JSON to the server's root, {"topic", "title", "message", "priority", "tags"}, so
// that Chinese titles need no header encoding.  Failures are urgent (priority 4).
#include "alerts/WebhookChannel.h"

namespace norvex {

class NtfyChannel : public WebhookChannel {
public:
    using WebhookChannel::WebhookChannel;
    const char *Kind() const override { return "ntfy"; }
    std::string Body(const AlertMessage &m) const override;
    std::string Target() const override;

    // Url= split into the server ("https://host/") and the topic; false without a topic.
    static bool SplitTopic(const std::string &url, std::string &server, std::string &topic);
};

} // namespace norvex
