#pragma once
// One alert as the channels send it: what happened (the event, which the channel's
// Events= setting filters on) and the popup's own texts without markup.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvex {

enum class AlertEvent {
    SiteDown,
    SiteUp,
    Certificate, // expiring, expired, invalid, valid again, renewed
    Domain,      // expiring, expired, renewed
    ServerLoss,  // the server monitor saw lost echoes
    SeoChange,   // the SEO monitor's counts changed
    Webmaster,   // a webmaster service's figures changed
    Rank,        // a site's rank in the daily list moved by a tenth or more
    Test,        // "发送测试消息": every channel takes it
};

// The Events= word of an event ("site_down", "site_up", "cert", "domain", "server_loss",
// "seo", "webmaster", "rank", "test").
const char *AlertEventName(AlertEvent event);
std::optional<AlertEvent> ParseAlertEvent(std::string_view word);

struct AlertMessage {
    AlertEvent event = AlertEvent::Test;
    std::string subject; // the site, host or domain concerned; program text
    std::string title;   // program text (code page 936), as the popup's title
    std::string body;    // program text, plain: lines end in "\n"
    int64_t time = 0;    // Unix seconds, UTC
};

// The message "发送测试消息" and `norvex-cli alert --test` send, stamped `now`.
AlertMessage TestAlertMessage(int64_t now);

} // namespace norvex
