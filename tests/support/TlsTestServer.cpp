#include "TlsTestServer.h"

#include "HttpTestServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace norvex::test {
namespace {

EVP_PKEY *NewKey() {
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("key generation failed");
    return key;
}

void AddExt(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509 *NewCert(EVP_PKEY *key, const char *cn, long serial, int fromDays, int toDays) {
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(toDays) * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Norvex Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    return cert;
}

} // namespace

struct TlsTestServer::Impl {
    EVP_PKEY *caKey = nullptr, *leafKey = nullptr;
    X509 *ca = nullptr, *leaf = nullptr;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    TempDir dir;

    ~Impl() {
        X509_free(leaf);
        X509_free(ca);
        EVP_PKEY_free(leafKey);
        EVP_PKEY_free(caKey);
    }
};

TlsTestServer::TlsTestServer(const TestCertSpec &spec, std::string body)
    : impl_(std::make_unique<Impl>()) {
    Impl &m = *impl_;
    m.caKey = NewKey();
    m.ca = NewCert(m.caKey, "Norvex Test Authority", 1, -365, 3650);
    X509_set_issuer_name(m.ca, X509_get_subject_name(m.ca));
    AddExt(m.ca, m.ca, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(m.ca, m.ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExt(m.ca, m.ca, NID_subject_key_identifier, "hash");
    X509_sign(m.ca, m.caKey, EVP_sha256());

    m.leafKey = NewKey();
    std::string cn = !spec.commonName.empty() ? spec.commonName
                     : spec.names.empty()     ? std::string("nobody")
                                              : spec.names.front();
    m.leaf = NewCert(m.leafKey, cn.c_str(), 2, spec.notBeforeDays, spec.notAfterDays);
    X509 *issuer = spec.selfSigned ? m.leaf : m.ca;
    X509_set_issuer_name(m.leaf, X509_get_subject_name(issuer));
    if (!spec.names.empty()) {
        std::string san;
        for (const auto &n : spec.names)
            san += (san.empty() ? "" : ",") + std::string("DNS:") + n;
        AddExt(m.leaf, issuer, NID_subject_alt_name, san.c_str());
    }
    AddExt(m.leaf, issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(m.leaf, issuer, NID_ext_key_usage, "serverAuth");
    X509_sign(m.leaf, spec.selfSigned ? m.leafKey : m.caKey, EVP_sha256());

    std::tm tm{};
    ASN1_TIME_to_tm(X509_get0_notAfter(m.leaf), &tm);
    notAfter_ = timegm(&tm);

    caFile_ = m.dir.Path() + "ca.pem";
    if (FILE *f = std::fopen(caFile_.c_str(), "w")) {
        PEM_write_X509(f, m.ca);
        std::fclose(f);
    }

    m.server = std::make_unique<httplib::SSLServer>(m.leaf, m.leafKey);
    if (!m.server->is_valid())
        throw std::runtime_error("TLS server set-up failed");
    m.server->Get(".*", [body](const httplib::Request &, httplib::Response &res) {
        res.set_content(body, "text/html");
    });
    port_ = m.server->bind_to_any_port("127.0.0.1");
    m.thread = std::thread([&m] { m.server->listen_after_bind(); });
    for (int i = 0; i < 2000 && !m.server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TlsTestServer::~TlsTestServer() {
    impl_->server->stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

} // namespace norvex::test
