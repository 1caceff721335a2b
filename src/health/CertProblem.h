#pragma once
// What is wrong with a certificate a server showed, from a fixed set of reasons, and
// the facts that back it (the names it covers, the chain as sent, its key).  Read from
// an OpenSSL handshake that verified without stopping.
#include <cstdint>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct x509_st X509;

namespace norvex {

// Most serious first: the first that holds is the one reported.
enum class CertProblem {
    None,
    Expired,
    NotYetValid,
    Revoked,         // a stapled OCSP answer, signed for the issuer, says so
    NameMismatch,    // the host is not among the names it covers
    SelfSigned,      // the leaf signs itself
    UntrustedRoot,   // the chain ends at an authority that is not trusted
    IncompleteChain, // the server omits an intermediate that the chain needs
    WeakSignature,   // SHA-1 or MD5
    WeakKey,         // RSA under 2048 bits, EC under 224
};
// The JSON name: "expired", "not_yet_valid", ...; "" for None.
const char *CertProblemName(CertProblem p);
// Expired or not yet valid: what "expiry only" still counts.
bool IsDateProblem(CertProblem p);

struct CertInChain {
    std::string subject, issuer; // RFC 2253, UTF-8
    int64_t notAfter = 0;        // Unix time
};

struct CertFindings {
    std::vector<CertInChain> chain; // as sent, leaf first (at most 10)
    std::string keyText;            // the leaf's key: "RSA 2048", "EC 256"
    bool weakSignature = false;     // in a certificate sent (a root's own does not count)
    bool weakKey = false;
    bool revoked = false;
    CertProblem fromVerifier = CertProblem::None; // the verifier's first error, classified
};

// Reads the handshake's chain and the verifier's result.
CertFindings InspectHandshake(SSL *ssl, X509 *leaf);

} // namespace norvex
