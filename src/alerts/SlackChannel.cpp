#include "alerts/SlackChannel.h"

#include "platform/Codepage.h"

#include <nlohmann/json.hpp>

namespace norvex {

std::string SlackChannel::Body(const AlertMessage &m) const {
    nlohmann::ordered_json j;
    std::string text = "*";
    text += Cp936ToUtf8(m.title);
    text += "*\n";
    text += Cp936ToUtf8(m.body);
    j["text"] = text;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace norvex
