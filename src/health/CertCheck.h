#pragma once
// The certificate a site shows: one TLS handshake (OpenSSL, SNI set), then the leaf
// certificate's expiry, issuer, whether it names the host and whether its chain
// verifies against the trusted authorities.  Texts are UTF-8.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

struct CertCheckRequest {
    std::string host; // the name the certificate must carry (also sent as SNI)
    int port = 443;
    std::string address;   // connect here instead of resolving `host` (tests, pinning)
    int timeoutMs = 10000; // connect, and then the handshake
    std::string caFile;    // trusted authorities (PEM) instead of the system's store
    std::stop_token stop;
};

// Why no certificate was received.
enum class CertFailure {
    None,
    NameNotResolved,
    ConnectFailed,
    TimedOut,
    Stopped,
    SetupFailed,     // the TLS library could not be set up
    HandshakeFailed, // the server does not speak TLS on that port, or refused it
    NoCertificate,
};

struct CertCheckResult {
    bool handshake = false; // a certificate was received
    CertFailure failure = CertFailure::None;
    std::string error;    // the library's words for `failure`, for diagnostics
    int64_t notAfter = 0; // leaf expiry, Unix time (UTC)
    int64_t notBefore = 0;
    std::string issuer; // RFC 2253 text of the leaf's issuer
    std::string subject;
    // The names the leaf is valid for: its DNS and IP alternative names, or its common
    // name when it has none.
    std::vector<std::string> names;
    bool nameMatches = false;        // the leaf is valid for `host`
    bool chainVerified = false;      // the chain verifies (expiry included)
    long verifyCode = 0;             // the verifier's code (0: verified)
    std::string verifyError;         // the verifier's own words for it
    std::optional<int64_t> daysLeft; // whole days from `now` to notAfter (negative: expired)

    // Received, names the host, verifies.
    bool Valid() const { return handshake && nameMatches && chainVerified; }
};

// Connects and reads the certificate; `now` (Unix time) is what days left count from.
CertCheckResult CheckCertificate(const CertCheckRequest &req, int64_t now);

// Whole days from `now` to `until`, rounded down (an hour before expiry is 0 days; an
// hour after is -1).
int64_t WholeDaysUntil(int64_t now, int64_t until);

} // namespace norvex
