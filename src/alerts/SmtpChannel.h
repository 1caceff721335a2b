#pragma once
// Kind=smtp: the alert as a plain-text mail (UTF-8, the title as the subject) through
// Server:Port with STARTTLS or TLS from the start, logging in as User when one is set.
#include "alerts/AlertChannel.h"
#include "platform/Smtp.h"

#include <string>
#include <vector>

namespace norvex {

struct SmtpSettings {
    std::string server;
    int port = 587;
    SmtpSecurity security = SmtpSecurity::StartTls;
    std::string user, password; // the password in clear, as read from its enc: form
    std::string from;
    std::vector<std::string> to;
    std::string caFile;
};

class SmtpChannel : public AlertChannel {
public:
    explicit SmtpChannel(SmtpSettings s);
    const char *Kind() const override { return "smtp"; }
    AlertSendResult Send(const AlertMessage &m, std::stop_token stop) override;
    std::string Where() const override;

    // The whole message (headers and base64 body, CRLF lines) sent at Unix time `now`.
    std::string Compose(const AlertMessage &m, int64_t now) const;

private:
    SmtpSettings s_;
};

// "a@x, b@y; c@z" -> {"a@x", "b@y", "c@z"}.
std::vector<std::string> SplitAddresses(const std::string &list);

} // namespace norvex
