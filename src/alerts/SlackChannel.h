#pragma once
// Kind=slack: the incoming-webhook form, {"text": "*title*\nbody"}, to Url=.
#include "alerts/WebhookChannel.h"

namespace norvex {

class SlackChannel : public WebhookChannel {
public:
    using WebhookChannel::WebhookChannel;
    const char *Kind() const override { return "slack"; }
    std::string Body(const AlertMessage &m) const override;
};

} // namespace norvex
