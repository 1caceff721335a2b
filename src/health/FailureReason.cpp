/*
 * Turns HTTP and certificate check results into user-facing reason texts, chosen by verdict or
 * from two failure tables; HealthAlerts converts them with Cp936ToUtf8.
 */
#include "health/FailureReason.h"

#include "health/CertText.h"
#include "platform/Text.h"

namespace norvex {
namespace {

struct HttpRow {
    HttpFailure failure;
    const char *text;
};

// Rows are scanned in order and the first whose failure matches wins. A failure without a row
// falls back to a general text after the loop.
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

} // namespace

std::string HttpFailureReason(const HttpCheckResult &r) {
    // Verdicts other than Unreachable have their own text, and Up gives the empty string. Only
    // Unreachable looks up r.failure in the table.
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

std::string CertFailureReason(const CertCheckResult &r) {
    // Without a handshake there is no certificate to judge, so the connection failure is the
    // reason. With a handshake, only a failing certificate gets CertProblemText.
    if (!r.handshake) {
        for (const CertRow &row : kCertReasons)
            if (row.failure == r.failure)
                return row.text;
        return "无法取得网站的安全证书";
    }
    return r.Failing() ? CertProblemText(r) : std::string();
}

} // namespace norvex
