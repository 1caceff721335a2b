#include "TlsTestServer.h"

#include "HttpTestServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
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

EVP_PKEY *NewRsaKey(int bits) {
    EVP_PKEY *key = EVP_RSA_gen(static_cast<unsigned>(bits));
    if (!key)
        throw std::runtime_error("key generation failed");
    return key;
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
    EVP_PKEY *caKey = nullptr, *leafKey = nullptr, *midKey = nullptr, *otherKey = nullptr;
    X509 *ca = nullptr, *leaf = nullptr, *mid = nullptr, *other = nullptr;
    std::string ocsp; // DER of the stapled answer
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    TempDir dir;
    std::atomic<int> status{200};

    ~Impl() {
        X509_free(leaf);
        X509_free(ca);
        X509_free(mid);
        X509_free(other);
        EVP_PKEY_free(leafKey);
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(midKey);
        EVP_PKEY_free(otherKey);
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

    // The leaf's issuer: the root, an intermediate under it, or itself.
    X509 *signer = m.ca;
    EVP_PKEY *signerKey = m.caKey;
    if (spec.intermediate) {
        m.midKey = NewKey();
        m.mid = NewCert(m.midKey, "Norvex Test Intermediate", 3, -365, 1825);
        X509_set_issuer_name(m.mid, X509_get_subject_name(m.ca));
        AddExt(m.mid, m.ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        AddExt(m.mid, m.ca, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExt(m.mid, m.ca, NID_subject_key_identifier, "hash");
        AddExt(m.mid, m.ca, NID_authority_key_identifier, "keyid");
        X509_sign(m.mid, m.caKey, EVP_sha256());
        signer = m.mid;
        signerKey = m.midKey;
    }
    m.leafKey = spec.rsaBits > 0 ? NewRsaKey(spec.rsaBits) : NewKey();
    std::string cn = !spec.commonName.empty() ? spec.commonName
                     : spec.names.empty()     ? std::string("nobody")
                                              : spec.names.front();
    m.leaf = NewCert(m.leafKey, cn.c_str(), 2, spec.notBeforeDays, spec.notAfterDays);
    if (spec.secondsAfter)
        X509_gmtime_adj(X509_getm_notAfter(m.leaf),
                        static_cast<long>(spec.notAfterDays) * 86400 + spec.secondsAfter);
    X509 *issuer = spec.selfSigned ? m.leaf : signer;
    X509_set_issuer_name(m.leaf, X509_get_subject_name(issuer));
    if (!spec.names.empty()) {
        std::string san;
        for (const auto &n : spec.names)
            san += (san.empty() ? "" : ",") + std::string("DNS:") + n;
        AddExt(m.leaf, issuer, NID_subject_alt_name, san.c_str());
    }
    AddExt(m.leaf, issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(m.leaf, issuer, NID_ext_key_usage, "serverAuth");
    if (spec.intermediate)
        AddExt(m.leaf, issuer, NID_info_access,
               "caIssuers;URI:http://127.0.0.1:9/intermediate.der");
    X509_sign(m.leaf, spec.selfSigned ? m.leafKey : signerKey,
              spec.sha1 ? EVP_sha1() : EVP_sha256());

    if (spec.stapleRevoked) {
        OCSP_BASICRESP *basic = OCSP_BASICRESP_new();
        OCSP_CERTID *id = OCSP_cert_to_id(nullptr, m.leaf, signer);
        ASN1_TIME *now = X509_gmtime_adj(nullptr, 0);
        ASN1_TIME *revokedAt = X509_gmtime_adj(nullptr, -86400);
        OCSP_basic_add1_status(basic, id, V_OCSP_CERTSTATUS_REVOKED,
                               OCSP_REVOKED_STATUS_KEYCOMPROMISE, revokedAt, now, nullptr);
        OCSP_basic_sign(basic, signer, signerKey, EVP_sha256(), nullptr, 0);
        OCSP_RESPONSE *resp = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
        unsigned char *der = nullptr;
        int len = i2d_OCSP_RESPONSE(resp, &der);
        m.ocsp.assign(reinterpret_cast<char *>(der), static_cast<size_t>(len));
        OPENSSL_free(der);
        OCSP_RESPONSE_free(resp);
        ASN1_TIME_free(now);
        ASN1_TIME_free(revokedAt);
        OCSP_CERTID_free(id);
        OCSP_BASICRESP_free(basic);
    }

    std::tm tm{};
    ASN1_TIME_to_tm(X509_get0_notAfter(m.leaf), &tm);
    notAfter_ = timegm(&tm);

    X509 *trusted = m.ca;
    if (spec.untrustedRoot) {
        m.otherKey = NewKey();
        m.other = NewCert(m.otherKey, "Norvex Other Authority", 4, -365, 3650);
        X509_set_issuer_name(m.other, X509_get_subject_name(m.other));
        AddExt(m.other, m.other, NID_basic_constraints, "critical,CA:TRUE");
        X509_sign(m.other, m.otherKey, EVP_sha256());
        trusted = m.other;
    }
    caFile_ = m.dir.Path() + "ca.pem";
    if (FILE *f = std::fopen(caFile_.c_str(), "w")) {
        PEM_write_X509(f, trusted);
        std::fclose(f);
    }

    // The leaf and its key as files, for servers of other protocols (SMTP) to use.
    leafFile_ = m.dir.Path() + "leaf.pem";
    keyFile_ = m.dir.Path() + "leaf.key";
    if (FILE *f = std::fopen(leafFile_.c_str(), "w")) {
        PEM_write_X509(f, m.leaf);
        std::fclose(f);
    }
    if (FILE *f = std::fopen(keyFile_.c_str(), "w")) {
        PEM_write_PrivateKey(f, m.leafKey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
    }


    // Weak keys and SHA-1 need the server's security level down to be served at all.
    bool sendMid = spec.intermediate && !spec.omitIntermediate;
    m.server = std::make_unique<httplib::SSLServer>([&m, sendMid](SSL_CTX &ctx) {
        SSL_CTX_set_security_level(&ctx, 0);
        if (SSL_CTX_use_certificate(&ctx, m.leaf) != 1 ||
            SSL_CTX_use_PrivateKey(&ctx, m.leafKey) != 1)
            return false;
        if (sendMid)
            SSL_CTX_add1_chain_cert(&ctx, m.mid);
        if (!m.ocsp.empty()) {
            SSL_CTX_set_tlsext_status_arg(&ctx, &m);
            SSL_CTX_set_tlsext_status_cb(&ctx, +[](SSL *ssl, void *arg) -> int {
                const std::string &der = static_cast<Impl *>(arg)->ocsp;
                auto *copy = static_cast<unsigned char *>(OPENSSL_malloc(der.size()));
                std::memcpy(copy, der.data(), der.size());
                SSL_set_tlsext_status_ocsp_resp(ssl, copy, static_cast<long>(der.size()));
                return SSL_TLSEXT_ERR_OK;
            });
        }
        return true;
    });
    if (!m.server->is_valid())
        throw std::runtime_error("TLS server set-up failed");
    m.server->Get(".*", [body, &m](const httplib::Request &, httplib::Response &res) {
        res.status = m.status.load();
        res.set_content(body, "text/html");
    });
    port_ = m.server->bind_to_any_port("127.0.0.1");
    m.thread = std::thread([&m] { m.server->listen_after_bind(); });
    for (int i = 0; i < 2000 && !m.server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TlsTestServer::SetStatus(int status) {
    impl_->status = status;
}

TlsTestServer::~TlsTestServer() {
    impl_->server->stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

} // namespace norvex::test
