#include "alerts/AlertMessage.h"

#include <array>
#include <utility>

namespace norvex {
namespace {

constexpr std::array<std::pair<AlertEvent, const char *>, 9> kNames{{
    {AlertEvent::SiteDown, "site_down"},
    {AlertEvent::SiteUp, "site_up"},
    {AlertEvent::Certificate, "cert"},
    {AlertEvent::Domain, "domain"},
    {AlertEvent::ServerLoss, "server_loss"},
    {AlertEvent::SeoChange, "seo"},
    {AlertEvent::Webmaster, "webmaster"},
    {AlertEvent::Rank, "rank"},
    {AlertEvent::Test, "test"},
}};

} // namespace

const char *AlertEventName(AlertEvent event) {
    for (const auto &[e, name] : kNames)
        if (e == event)
            return name;
    return "test";
}

AlertMessage TestAlertMessage(int64_t now) {
    AlertMessage m;
    m.event = AlertEvent::Test;
    m.subject = "Norvex";
    m.title = "Norvex 测试消息";
    m.body = "这是一条测试消息，收到即说明告警渠道设置正确。\n";
    m.time = now;
    return m;
}

std::optional<AlertEvent> ParseAlertEvent(std::string_view word) {
    for (const auto &[e, name] : kNames)
        if (word == name)
            return e;
    return std::nullopt;
}

} // namespace norvex
