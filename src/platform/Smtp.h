#pragma once
// Mail over SMTP through libcurl: one message to its recipients, over TLS from the start
// (port 465) or upgraded with STARTTLS (port 587), never in the clear; a login when a
// user is given.
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

enum class SmtpSecurity { StartTls, Tls };

struct SmtpRequest {
    std::string host;
    int port = 587;
    SmtpSecurity security = SmtpSecurity::StartTls;
    std::string user, password; // no login when user is empty
    std::string from;           // the envelope sender, a bare address
    std::vector<std::string> to;
    std::string message; // the whole message: headers, blank line, body (CRLF lines)
    std::string caFile;  // authorities to trust instead of the system's
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 60000;
    std::stop_token stop;
};

struct SmtpResult {
    bool ok = false;
    long response = 0; // the server's last reply code
    std::string error; // why it failed
};

SmtpResult SmtpSend(const SmtpRequest &req);

} // namespace norvex
