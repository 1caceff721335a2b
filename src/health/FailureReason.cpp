#include "health/FailureReason.h"

#include "platform/Text.h"

#include <openssl/x509_vfy.h>

namespace norvex {
namespace {

struct HttpRow {
    HttpFailure failure;
    const char *text;
};

constexpr HttpRow kHttpReasons[] = {
    {HttpFailure::Stopped, "检查被中止"},
    {HttpFailure::BadAddress, "网址格式不正确"},
    {HttpFailure::NameNotResolved, "无法解析域名，找不到网站的服务器地址"},
    {HttpFailure::ConnectFailed, "无法连接到网站的服务器"},
    {HttpFailure::TimedOut, "连接超时，服务器没有及时回应"},
    {HttpFailure::TlsFailed, "无法与服务器建立安全连接（SSL）"},
    {HttpFailure::CertificateRejected, "网站的安全证书未通过验证"},
    {HttpFailure::TooManyRedirects, "网页跳转次数过多"},
    {HttpFailure::TooLarge, "网页过大"},
    {HttpFailure::BadAnswer, "连接中断或服务器回应异常"},
    {HttpFailure::Other, "网络错误"},
};

struct CertRow {
    CertFailure failure;
    const char *text;
};

constexpr CertRow kCertReasons[] = {
    {CertFailure::NameNotResolved, "无法解析域名，找不到网站的服务器地址"},
    {CertFailure::ConnectFailed, "无法连接到网站的 HTTPS 端口"},
    {CertFailure::TimedOut, "连接超时，服务器没有及时回应"},
    {CertFailure::Stopped, "检查被中止"},
    {CertFailure::SetupFailed, "无法建立安全连接（本机 SSL 组件出错）"},
    {CertFailure::HandshakeFailed, "服务器不支持安全连接（SSL 握手失败）"},
    {CertFailure::NoCertificate, "服务器没有提供安全证书"},
};

struct VerifyRow {
    long code;
    const char *text;
};

// The verifier's codes (OpenSSL's X509_V_ERR_*).
constexpr VerifyRow kVerifyReasons[] = {
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "找不到证书的签发机构"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "证书的签发机构不受信任，或缺少中间证书"},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "无法验证证书的签名，可能缺少中间证书"},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, "证书的签名无效"},
    {X509_V_ERR_CERT_NOT_YET_VALID, "证书尚未生效"},
    {X509_V_ERR_CERT_HAS_EXPIRED, "证书已过期"},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "证书是自签名的，不受信任"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "证书链的根证书是自签名的，不受信任"},
    {X509_V_ERR_CERT_REVOKED, "证书已被吊销"},
    {X509_V_ERR_INVALID_CA, "证书链中有无效的签发机构证书"},
    {X509_V_ERR_CERT_UNTRUSTED, "证书不受信任"},
    {X509_V_ERR_CERT_REJECTED, "证书被拒绝"},
};

// At most this many names are listed; more read as "等 N 个名称".
constexpr size_t kNamesShown = 4;

std::string CoveredText(const std::vector<std::string> &names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        if (i)
            out += "、";
        out += names[i];
    }
    if (names.size() > kNamesShown)
        out += Format("等 %d 个名称", static_cast<int>(names.size()));
    return out;
}

// The host name of a site key that may carry a port ("host:8443", "[::1]:8443").
std::string HostPart(const std::string &site) {
    if (!site.empty() && site.front() == '[') {
        size_t end = site.find(']');
        return end == std::string::npos ? site : site.substr(1, end - 1);
    }
    size_t colon = site.find(':');
    return colon != std::string::npos && site.find(':', colon + 1) == std::string::npos
               ? site.substr(0, colon)
               : site;
}

} // namespace

std::string HttpFailureReason(const HttpCheckResult &r) {
    switch (r.verdict) {
    case HttpVerdict::Up:
        return {};
    case HttpVerdict::BadStatus:
        return Format("网站返回错误状态 %ld", r.status);
    case HttpVerdict::KeywordFailed:
        return "网页内容不符合关键字要求";
    case HttpVerdict::TooManyRedirects:
        return "网页跳转次数过多";
    case HttpVerdict::TimedOut:
        return "连接超时，服务器没有及时回应";
    case HttpVerdict::Unreachable:
        break;
    }
    for (const HttpRow &row : kHttpReasons)
        if (row.failure == r.failure)
            return row.text;
    return "无法访问网站";
}

std::string CertVerifyReason(long verifyCode) {
    for (const VerifyRow &row : kVerifyReasons)
        if (row.code == verifyCode)
            return row.text;
    return Format("证书未通过验证（错误代码 %ld）", verifyCode);
}

std::string CertFailureReason(const CertCheckResult &r, const std::string &host) {
    if (!r.handshake) {
        for (const CertRow &row : kCertReasons)
            if (row.failure == r.failure)
                return row.text;
        return "无法取得网站的安全证书";
    }
    const std::string name = HostPart(host);
    std::string out;
    if (!r.nameMatches)
        out = r.names.empty() ? Format("证书没有注明适用的域名，不适用于 %s", name.c_str())
                              : Format("证书只适用于 %s，不包括 %s", CoveredText(r.names).c_str(),
                                       name.c_str());
    if (!r.chainVerified)
        out += (out.empty() ? "" : "；") + CertVerifyReason(r.verifyCode);
    return out;
}

} // namespace norvex
