#include "alerts/AlertConfig.h"

#include "alerts/NtfyChannel.h"
#include "alerts/SlackChannel.h"
#include "alerts/SmtpChannel.h"
#include "alerts/WebhookChannel.h"
#include "platform/Ini.h"
#include "platform/IniSecret.h"
#include "platform/Text.h"

#include <algorithm>

namespace norvex {
namespace {

std::unique_ptr<AlertChannel> MakeChannel(const std::string &ini, const std::string &sec,
                                          std::string &problem) {
    auto get = [&](const char *key) { return Trim(IniGetString(ini, sec.c_str(), key, "")); };
    std::string kind = MbLower(get("Kind"));
    std::string caFile = get("CaFile");
    if (kind == "webhook" || kind == "slack" || kind == "ntfy") {
        std::string url = get("Url");
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
            problem = "Url= is not an http or https address";
            return nullptr;
        }
        if (kind == "ntfy") {
            std::string server, topic;
            if (!NtfyChannel::SplitTopic(url, server, topic)) {
                problem = "Url= names no ntfy topic";
                return nullptr;
            }
            return std::make_unique<NtfyChannel>(url, caFile);
        }
        if (kind == "slack")
            return std::make_unique<SlackChannel>(url, caFile);
        return std::make_unique<WebhookChannel>(url, caFile);
    }
    if (kind == "smtp") {
        SmtpSettings s;
        s.server = get("Server");
        std::string security = MbLower(get("Security"));
        if (security.empty() || security == "starttls")
            s.security = SmtpSecurity::StartTls;
        else if (security == "tls")
            s.security = SmtpSecurity::Tls;
        else {
            problem = "Security= must be starttls or tls";
            return nullptr;
        }
        int defPort = s.security == SmtpSecurity::Tls ? 465 : 587;
        s.port = IniGetInt(ini, sec.c_str(), "Port", defPort);
        s.user = get("User");
        s.password = IniReadSecret(ini, sec.c_str(), "Password");
        s.from = get("From");
        s.to = SplitAddresses(get("To"));
        s.caFile = caFile;
        if (s.server.empty() || s.port <= 0 || s.port > 65535) {
            problem = "Server= and Port= name no mail server";
            return nullptr;
        }
        if (s.from.empty() || s.to.empty()) {
            problem = "From= and To= are needed";
            return nullptr;
        }
        return std::make_unique<SmtpChannel>(std::move(s));
    }
    problem = kind.empty() ? "no Kind=" : "Kind=" + kind + " is not a channel kind";
    return nullptr;
}

} // namespace

bool ParseAlertEvents(const std::string &text, std::set<AlertEvent> &out, std::string &bad) {
    out.clear();
    std::vector<std::string> words;
    SplitString(",", text, words);
    for (const std::string &word : words) {
        std::string w = MbLower(Trim(word));
        if (w.empty())
            continue;
        std::optional<AlertEvent> e = ParseAlertEvent(w);
        if (!e) {
            bad = w;
            return false;
        }
        out.insert(*e);
    }
    return true;
}

AlertChannels ReadAlertChannels(const std::string &iniPath) {
    AlertChannels out;
    int count = std::clamp(IniGetInt(iniPath, "ALERT", "Count", 0), 0, kMaxAlertChannels);
    for (int n = 1; n <= count; ++n) {
        std::string sec = Format("ALERT_%d", n);
        std::string problem;
        std::unique_ptr<AlertChannel> c = MakeChannel(iniPath, sec, problem);
        std::set<AlertEvent> events;
        std::string bad;
        if (c && !ParseAlertEvents(IniGetString(iniPath, sec.c_str(), "Events", ""), events, bad)) {
            problem = "Events= names no event \"" + bad + "\"";
            c.reset();
        }
        if (!c) {
            out.problems.push_back("[" + sec + "]: " + problem);
            continue;
        }
        c->SetEvents(std::move(events));
        c->name = sec + " (" + c->Kind() + ")";
        out.channels.push_back(std::move(c));
    }
    return out;
}

} // namespace norvex
