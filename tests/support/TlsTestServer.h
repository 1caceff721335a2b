#pragma once
// A real TLS server on 127.0.0.1 for tests, with certificates made at run time: a test
// authority and a leaf for chosen names and validity days, or a self-signed leaf.  It
// answers every path with a fixed page.
#include <memory>
#include <string>
#include <vector>

namespace norvex::test {

struct TestCertSpec {
    std::vector<std::string> names{"localhost"}; // subjectAltName DNS entries
    int notBeforeDays = -30;                     // relative to now
    int notAfterDays = 90;
    bool selfSigned = false; // the leaf signs itself instead of the test authority
    std::string commonName;  // the leaf's CN; empty: the first name
    // An intermediate authority between the root and the leaf; sent with the leaf
    // unless `omitIntermediate`.  The leaf then names its issuer's URL (as public
    // authorities' leaves do).
    bool intermediate = false;
    bool omitIntermediate = false;
    bool untrustedRoot = false; // CaFile() holds another authority than the one that signed
    bool sha1 = false;          // the leaf is signed with SHA-1
    int rsaBits = 0;            // the leaf's key: RSA of this size instead of EC P-256
    bool stapleRevoked = false; // the server staples an OCSP answer: revoked
    int secondsAfter = 0;       // added to notAfter (a leaf that expired hours ago)
};

class TlsTestServer {
public:
    explicit TlsTestServer(const TestCertSpec &spec, std::string body = "<html>ok</html>");
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer &) = delete;
    TlsTestServer &operator=(const TlsTestServer &) = delete;

    int Port() const { return port_; }
    // PEM file of the test authority, to trust in place of the system store.
    const std::string &CaFile() const { return caFile_; }
    // The leaf's notAfter as Unix time.
    long long NotAfter() const { return notAfter_; }
    // The status every answer carries from now on (200 at first).
    void SetStatus(int status);
    // The leaf certificate and its private key as PEM files.
    const std::string &LeafFile() const { return leafFile_; }
    const std::string &KeyFile() const { return keyFile_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::string caFile_, leafFile_, keyFile_;
    long long notAfter_ = 0;
};

} // namespace norvex::test
