#pragma once
// The certificate a site shows: one TLS handshake (OpenSSL, SNI set, a stapled OCSP
// answer asked for), then the leaf certificate's dates, issuer, the names it covers, the
// chain as sent, and the first problem found (CertProblem).  Texts are UTF-8.
#include "health/CertProblem.h"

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
    bool expiryOnly = false; // only the dates can fail it (a private or self-signed one)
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
    bool nameMatches = false;   // the leaf is valid for `host`
    bool chainVerified = false; // the chain verifies (expiry included)
    long verifyCode = 0;        // the verifier's code (0: verified)
    std::string verifyError;    // the verifier's own words for it
    CertProblem problem = CertProblem::None;
    CertFindings findings;    // chain as sent, key, what the verifier said
    bool expiryOnly = false;  // as asked: problems other than the dates do not fail it
    bool expired = false;     // now is at or past notAfter
    // Whole days until notAfter, or since it (negated) once expired: 3.5 days ahead is
    // 3, an hour after expiry is 0 (and `expired`), 3.5 days after is -3.
    std::optional<int64_t> daysLeft;
    int64_t daysToStart = 0; // whole days until notBefore, when not yet valid

    // A problem that fails the certificate (with "expiry only", only the dates).
    bool Failing() const {
        return problem != CertProblem::None && (!expiryOnly || IsDateProblem(problem));
    }
    // Received, and nothing that fails it.
    bool Valid() const { return handshake && !Failing(); }
};

// Connects and reads the certificate; `now` (Unix time) is what days left count from.
CertCheckResult CheckCertificate(const CertCheckRequest &req, int64_t now);

// Whole days from `now` to `until`, counted towards zero: an hour before is 0, an hour
// after is 0 too, 3.5 days after is -3.
int64_t WholeDaysUntil(int64_t now, int64_t until);

} // namespace norvex
