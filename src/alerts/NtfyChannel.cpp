#include "alerts/NtfyChannel.h"

#include "platform/Codepage.h"

#include <nlohmann/json.hpp>

namespace norvex {

bool NtfyChannel::SplitTopic(const std::string &url, std::string &server, std::string &topic) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return false;
    std::string u = url;
    while (!u.empty() && u.back() == '/')
        u.pop_back();
    size_t slash = u.rfind('/');
    if (slash == std::string::npos || slash < scheme + 3)
        return false;
    server = u.substr(0, slash + 1);
    topic = u.substr(slash + 1);
    return !topic.empty() && topic.find_first_of("?#") == std::string::npos;
}

std::string NtfyChannel::Target() const {
    std::string server, topic;
    return SplitTopic(url_, server, topic) ? server : std::string();
}

std::string NtfyChannel::Body(const AlertMessage &m) const {
    std::string server, topic;
    SplitTopic(url_, server, topic);
    bool urgent = m.event == AlertEvent::SiteDown || m.event == AlertEvent::ServerLoss;
    nlohmann::ordered_json j;
    j["topic"] = topic;
    j["title"] = Cp936ToUtf8(m.title);
    j["message"] = Cp936ToUtf8(m.body);
    j["priority"] = urgent ? 4 : 3;
    j["tags"] = nlohmann::json::array({AlertEventName(m.event)});
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace norvex
