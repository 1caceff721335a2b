#pragma once
// The alert channels of the settings file:
//   [ALERT]   Count=N
//   [ALERT_n] Kind=webhook|slack|ntfy|smtp   (n = 1..N)
//             Url=...                         web kinds
//             Server=, Port=, Security=starttls|tls, User=, Password=enc:..., From=, To=
//             Events=site_down,site_up,cert,domain,server_loss,seo,webmaster,rank (empty: all)
//             CaFile=  authorities to trust instead of the system's (optional)
// A section that cannot make a channel is skipped with its reason.
#include "alerts/AlertChannel.h"

#include <memory>
#include <string>
#include <vector>

namespace norvex {

inline constexpr int kMaxAlertChannels = 20;

struct AlertChannels {
    std::vector<std::unique_ptr<AlertChannel>> channels;
    std::vector<std::string> problems; // "[ALERT_2]: Kind=fax is not a channel kind"
};

AlertChannels ReadAlertChannels(const std::string &iniPath);

// "site_down, cert" -> the events; false names the first unknown word in `bad`.
bool ParseAlertEvents(const std::string &text, std::set<AlertEvent> &out, std::string &bad);

} // namespace norvex
