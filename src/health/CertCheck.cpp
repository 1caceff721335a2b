#include "health/CertCheck.h"

#include "platform/Fd.h"
#include "platform/PollWait.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvex {
namespace {

using Clock = std::chrono::steady_clock;

int Remaining(Clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return ms.count() < 0 ? 0 : static_cast<int>(ms.count());
}

// Waits for `events` on `fd` until the deadline; a stop request ends the wait.
bool WaitFor(int fd, short events, Clock::time_point deadline, const std::stop_token &stop) {
    return WaitForEvents(fd, events, Remaining(deadline), stop) == PollWait::Ready;
}

// A connected non-blocking socket, or none with the failure set.
Fd Connect(const CertCheckRequest &req, Clock::time_point deadline, CertCheckResult &res) {
    CertFailure &kind = res.failure;
    std::string &why = res.error;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const std::string &name = req.address.empty() ? req.host : req.address;
    std::string port = std::to_string(req.port);
    if (::getaddrinfo(name.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
        kind = CertFailure::NameNotResolved;
        why = "name not resolved";
        return {};
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(list, ::freeaddrinfo);
    kind = CertFailure::ConnectFailed;
    why = "connection refused";
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.Valid())
            continue;
        int rc = ::connect(fd.Get(), ai->ai_addr, ai->ai_addrlen);
        if (rc == 0)
            return fd;
        if (errno == EINPROGRESS) {
            if (WaitFor(fd.Get(), POLLOUT, deadline, req.stop)) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0)
                    return fd;
            } else {
                kind = req.stop.stop_requested() ? CertFailure::Stopped : CertFailure::TimedOut;
                why = req.stop.stop_requested() ? "stopped" : "connect timed out";
            }
        }
    }
    return {};
}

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

std::string AsnText(const ASN1_STRING *s) {
    const unsigned char *data = ASN1_STRING_get0_data(s);
    return data ? std::string(reinterpret_cast<const char *>(data),
                              static_cast<size_t>(ASN1_STRING_length(s)))
                : std::string();
}

// DNS and IP alternative names; the subject's common names when there are none.
std::vector<std::string> CoveredNames(X509 *cert) {
    std::vector<std::string> names;
    auto *alt = static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (alt) {
        for (int i = 0; i < sk_GENERAL_NAME_num(alt); ++i) {
            const GENERAL_NAME *g = sk_GENERAL_NAME_value(alt, i);
            if (g->type == GEN_DNS) {
                names.push_back(AsnText(g->d.dNSName));
            } else if (g->type == GEN_IPADD) {
                const ASN1_OCTET_STRING *ip = g->d.iPAddress;
                char text[INET6_ADDRSTRLEN] = {};
                int family = ASN1_STRING_length(ip) == 4    ? AF_INET
                             : ASN1_STRING_length(ip) == 16 ? AF_INET6
                                                            : 0;
                if (family && inet_ntop(family, ASN1_STRING_get0_data(ip), text, sizeof text))
                    names.push_back(text);
            }
        }
        GENERAL_NAMES_free(alt);
    }
    if (!names.empty())
        return names;
    X509_NAME *subject = X509_get_subject_name(cert);
    for (int at = -1; (at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) >= 0;)
        names.push_back(AsnText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at))));
    return names;
}

int64_t AsnTime(const ASN1_TIME *t) {
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return 0;
    return static_cast<int64_t>(timegm(&tm));
}

bool IsIpLiteral(const std::string &host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string OpenSslError(const char *what) {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return what;
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return std::string(what) + ": " + buf;
}

} // namespace

int64_t WholeDaysUntil(int64_t now, int64_t until) {
    int64_t d = until - now;
    return d >= 0 ? d / 86400 : -((-d) / 86400);
}

CertCheckResult CheckCertificate(const CertCheckRequest &req, int64_t now) {
    CertCheckResult res;
    auto deadline = Clock::now() + std::chrono::milliseconds(req.timeoutMs);
    Fd sock = Connect(req, deadline, res);
    if (!sock.Valid())
        return res;
    res.failure = CertFailure::None;
    res.error.clear();

    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx(SSL_CTX_new(TLS_client_method()),
                                                      SSL_CTX_free);
    if (!ctx) {
        res.failure = CertFailure::SetupFailed;
        res.error = OpenSslError("TLS set-up failed");
        return res;
    }
    // Verification runs but does not end the handshake: its result is reported.  Weak
    // keys and signatures are judged by us, so the security level lets them through.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_security_level(ctx.get(), 0);
    bool trusted = req.caFile.empty()
                       ? SSL_CTX_set_default_verify_paths(ctx.get()) == 1
                       : SSL_CTX_load_verify_locations(ctx.get(), req.caFile.c_str(), nullptr) == 1;
    if (!trusted)
        ERR_clear_error(); // then nothing verifies, which the result says
    std::unique_ptr<SSL, void (*)(SSL *)> ssl(SSL_new(ctx.get()), SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), sock.Get()) != 1) {
        res.failure = CertFailure::SetupFailed;
        res.error = OpenSslError("TLS set-up failed");
        return res;
    }
    if (!IsIpLiteral(req.host))
        SSL_set_tlsext_host_name(ssl.get(), req.host.c_str());
    SSL_set_tlsext_status_type(ssl.get(), TLSEXT_STATUSTYPE_ocsp);

    for (;;) {
        int rc = SSL_connect(ssl.get());
        if (rc == 1)
            break;
        int err = SSL_get_error(ssl.get(), rc);
        short events = err == SSL_ERROR_WANT_READ    ? POLLIN
                       : err == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                     : 0;
        if (events == 0) {
            res.failure = CertFailure::HandshakeFailed;
            res.error = OpenSslError("TLS handshake failed");
            return res;
        }
        if (!WaitFor(sock.Get(), events, deadline, req.stop)) {
            res.failure = req.stop.stop_requested() ? CertFailure::Stopped : CertFailure::TimedOut;
            res.error = req.stop.stop_requested() ? "stopped" : "TLS handshake timed out";
            return res;
        }
    }

    std::unique_ptr<X509, void (*)(X509 *)> leaf(SSL_get1_peer_certificate(ssl.get()), X509_free);
    if (!leaf) {
        res.failure = CertFailure::NoCertificate;
        res.error = "no certificate";
        return res;
    }
    res.handshake = true;
    res.notAfter = AsnTime(X509_get0_notAfter(leaf.get()));
    res.notBefore = AsnTime(X509_get0_notBefore(leaf.get()));
    res.issuer = NameText(X509_get_issuer_name(leaf.get()));
    res.subject = NameText(X509_get_subject_name(leaf.get()));
    res.names = CoveredNames(leaf.get());
    if (IsIpLiteral(req.host))
        res.nameMatches = X509_check_ip_asc(leaf.get(), req.host.c_str(), 0) == 1;
    else
        res.nameMatches = X509_check_host(leaf.get(), req.host.c_str(), req.host.size(),
                                          X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
    long verify = SSL_get_verify_result(ssl.get());
    res.chainVerified = verify == X509_V_OK;
    res.verifyCode = verify;
    if (!res.chainVerified)
        res.verifyError = X509_verify_cert_error_string(verify);
    res.expiryOnly = req.expiryOnly;
    res.findings = InspectHandshake(ssl.get(), leaf.get());
    if (res.notAfter != 0) {
        res.expired = now >= res.notAfter;
        res.daysLeft = WholeDaysUntil(now, res.notAfter);
    }
    // The leaf's dates by our clock first, then revocation, the name, the chain, and
    // weak algorithms.
    const CertFindings &f = res.findings;
    if (res.expired) {
        res.problem = CertProblem::Expired;
    } else if (res.notBefore != 0 && now < res.notBefore) {
        res.problem = CertProblem::NotYetValid;
        res.daysToStart = WholeDaysUntil(now, res.notBefore);
    } else if (f.revoked) {
        res.problem = CertProblem::Revoked;
    } else if (!res.nameMatches) {
        res.problem = CertProblem::NameMismatch;
    } else if (f.fromVerifier != CertProblem::None) {
        res.problem = f.fromVerifier;
    } else if (f.weakSignature) {
        res.problem = CertProblem::WeakSignature;
    } else if (f.weakKey) {
        res.problem = CertProblem::WeakKey;
    }
    SSL_shutdown(ssl.get());
    return res;
}

} // namespace norvex
