#pragma once
// A real SMTP server on 127.0.0.1 for tests: Debian's aiosmtpd run by smtp_server.py,
// with STARTTLS required before the login (or TLS from the start) and one login.  Each
// message it accepts becomes a JSON file that Messages() reads.
#include "support/HttpTestServer.h"

#include <string>
#include <vector>

namespace norvex::test {

struct SmtpTestMessage {
    std::string from;
    std::vector<std::string> to;
    std::string data; // the message as received (headers and body)
    bool authenticated = false;
    bool tls = false;
};

class SmtpTestServer {
public:
    enum class Mode { StartTls, Tls, Plain };
    // Uses `certFile`/`keyFile` (a TlsTestServer's leaf) for its TLS.
    SmtpTestServer(Mode mode, const std::string &certFile, const std::string &keyFile,
                   std::string user, std::string password);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer &) = delete;
    SmtpTestServer &operator=(const SmtpTestServer &) = delete;

    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    std::vector<SmtpTestMessage> Messages() const;

private:
    TempDir dir_;
    int port_ = 0;
    int pid_ = -1;
    bool ready_ = false;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int FreeLoopbackPort();

} // namespace norvex::test
