#include "health/CertProblem.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace norvex {
namespace {

std::string NameText(X509_NAME *name) {
    if (!name)
        return {};
    BIO *bio = BIO_new(BIO_s_mem());
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(n > 0 ? n : 0));
    BIO_free(bio);
    return text;
}

int64_t AsnTime(const ASN1_TIME *t) {
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return 0;
    return static_cast<int64_t>(timegm(&tm));
}

bool SelfIssued(X509 *cert) {
    return X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)) == 0;
}

// SHA-1 or MD5 in a certificate's signature; a self-signed authority's own signature is
// never checked by anyone, so it does not count.
bool WeakSignature(X509 *cert) {
    if (SelfIssued(cert) && X509_check_ca(cert))
        return false;
    int md = NID_undef, pk = NID_undef;
    if (!OBJ_find_sigid_algs(X509_get_signature_nid(cert), &md, &pk))
        return false;
    return md == NID_sha1 || md == NID_md5 || md == NID_md5_sha1 || md == NID_md4;
}

bool WeakKey(X509 *cert, std::string *text) {
    EVP_PKEY *key = X509_get0_pubkey(cert);
    if (!key)
        return false;
    int bits = EVP_PKEY_get_bits(key);
    int id = EVP_PKEY_get_base_id(key);
    bool rsa = id == EVP_PKEY_RSA || id == EVP_PKEY_RSA_PSS || id == EVP_PKEY_DSA;
    if (text) {
        const char *kind = id == EVP_PKEY_DSA ? "DSA"
                           : rsa              ? "RSA"
                           : id == EVP_PKEY_EC ? "EC"
                           : id == EVP_PKEY_ED25519 ? "Ed25519"
                           : id == EVP_PKEY_ED448   ? "Ed448"
                                                    : "?";
        *text = std::string(kind) + " " + std::to_string(bits);
    }
    if (rsa)
        return bits < 2048;
    if (id == EVP_PKEY_EC)
        return bits < 224;
    return false;
}

// A certificate that says where its issuer can be fetched (Authority Information
// Access): public authorities' certificates always do, so when the issuer is missing it
// is an intermediate the server did not send, not an unknown root.
bool NamesIssuerUrl(X509 *cert) {
    auto *info = static_cast<AUTHORITY_INFO_ACCESS *>(
        X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr));
    if (!info)
        return false;
    bool found = false;
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(info); ++i)
        found = found ||
                OBJ_obj2nid(sk_ACCESS_DESCRIPTION_value(info, i)->method) == NID_ad_ca_issuers;
    AUTHORITY_INFO_ACCESS_free(info);
    return found;
}

CertProblem FromVerify(long verify, STACK_OF(X509) * sent) {
    switch (verify) {
    case X509_V_OK:
        return CertProblem::None;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return CertProblem::SelfSigned;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return CertProblem::Expired; // an intermediate's dates
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return CertProblem::NotYetValid;
    case X509_V_ERR_CERT_REVOKED:
        return CertProblem::Revoked;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: {
        int n = sent ? sk_X509_num(sent) : 0;
        X509 *last = n > 0 ? sk_X509_value(sent, n - 1) : nullptr;
        return last && !SelfIssued(last) && NamesIssuerUrl(last) ? CertProblem::IncompleteChain
                                                                 : CertProblem::UntrustedRoot;
    }
    default:
        return CertProblem::UntrustedRoot;
    }
}

// A stapled OCSP answer that verifies against the trusted authorities and says the leaf
// is revoked.  No answer, or one that does not verify, says nothing.
bool StapledRevoked(SSL *ssl, X509 *leaf) {
    const unsigned char *p = nullptr;
    long len = SSL_get_tlsext_status_ocsp_resp(ssl, &p);
    if (len <= 0 || !p)
        return false;
    std::unique_ptr<OCSP_RESPONSE, void (*)(OCSP_RESPONSE *)> resp(
        d2i_OCSP_RESPONSE(nullptr, &p, len), OCSP_RESPONSE_free);
    if (!resp || OCSP_response_status(resp.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return false;
    std::unique_ptr<OCSP_BASICRESP, void (*)(OCSP_BASICRESP *)> basic(
        OCSP_response_get1_basic(resp.get()), OCSP_BASICRESP_free);
    if (!basic)
        return false;
    STACK_OF(X509) *sent = SSL_get_peer_cert_chain(ssl);
    X509_STORE *store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl));
    if (OCSP_basic_verify(basic.get(), sent, store, 0) != 1)
        return false;
    X509 *issuer = nullptr;
    for (int i = 0; sent && i < sk_X509_num(sent) && !issuer; ++i)
        if (X509_check_issued(sk_X509_value(sent, i), leaf) == X509_V_OK)
            issuer = sk_X509_value(sent, i);
    STACK_OF(X509) *verified = SSL_get0_verified_chain(ssl);
    if (!issuer && verified && sk_X509_num(verified) > 1)
        issuer = sk_X509_value(verified, 1);
    if (!issuer)
        return false;
    std::unique_ptr<OCSP_CERTID, void (*)(OCSP_CERTID *)> id(
        OCSP_cert_to_id(nullptr, leaf, issuer), OCSP_CERTID_free);
    int status = -1, reason = 0;
    ASN1_GENERALIZEDTIME *rev = nullptr, *thisUpd = nullptr, *nextUpd = nullptr;
    if (!id || OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &rev, &thisUpd,
                                     &nextUpd) != 1)
        return false;
    return status == V_OCSP_CERTSTATUS_REVOKED;
}

} // namespace

const char *CertProblemName(CertProblem p) {
    switch (p) {
    case CertProblem::None:
        return "";
    case CertProblem::Expired:
        return "expired";
    case CertProblem::NotYetValid:
        return "not_yet_valid";
    case CertProblem::Revoked:
        return "revoked";
    case CertProblem::NameMismatch:
        return "name_mismatch";
    case CertProblem::SelfSigned:
        return "self_signed";
    case CertProblem::UntrustedRoot:
        return "untrusted_root";
    case CertProblem::IncompleteChain:
        return "incomplete_chain";
    case CertProblem::WeakSignature:
        return "weak_signature";
    case CertProblem::WeakKey:
        return "weak_key";
    }
    return "";
}

bool IsDateProblem(CertProblem p) {
    return p == CertProblem::Expired || p == CertProblem::NotYetValid;
}

CertFindings InspectHandshake(SSL *ssl, X509 *leaf) {
    CertFindings f;
    STACK_OF(X509) *sent = SSL_get_peer_cert_chain(ssl);
    for (int i = 0; sent && i < sk_X509_num(sent) && i < 10; ++i) {
        X509 *c = sk_X509_value(sent, i);
        f.chain.push_back({NameText(X509_get_subject_name(c)), NameText(X509_get_issuer_name(c)),
                           AsnTime(X509_get0_notAfter(c))});
        f.weakSignature = f.weakSignature || WeakSignature(c);
        f.weakKey = f.weakKey || WeakKey(c, nullptr);
    }
    WeakKey(leaf, &f.keyText);
    f.weakKey = f.weakKey || WeakKey(leaf, nullptr);
    f.fromVerifier = FromVerify(SSL_get_verify_result(ssl), sent);
    f.revoked = StapledRevoked(ssl, leaf);
    ERR_clear_error();
    return f;
}

} // namespace norvex
