#include "health/HealthCellText.h"

#include "platform/Codepage.h"
#include "platform/Text.h"

namespace norvex {
namespace {

bool Is(const HealthObservation &o, const char *check) {
    return o.check == check;
}

// The library's own words (UTF-8) after ours, when it gave any.
std::string WithWhy(const char *what, const std::string &detail) {
    std::string why = Utf8ToCp936(detail);
    return why.empty() ? std::string(what) : std::string(what) + "：" + why;
}

std::string DaysText(const HealthObservation &o) {
    if (o.state == "unreachable")
        return "无法读取";
    if (o.state == "error")
        return "查询失败";
    if (!o.hasDays)
        return "未知";
    // Whole days since the date: an hour after a certificate's expiry is 0.
    if (o.state == "expired" || o.daysLeft < 0)
        return Format("已过期 %lld 天", static_cast<long long>(o.daysLeft < 0 ? -o.daysLeft : 0));
    std::string text = Format("%lld 天", static_cast<long long>(o.daysLeft));
    if (o.state == "invalid")
        text += "（无效）";
    return text;
}

const char *CheckLabel(const HealthObservation &o) {
    if (Is(o, "http"))
        return "访问";
    if (Is(o, "cert"))
        return "证书";
    return "域名";
}

} // namespace

std::string HealthCellText(const HealthObservation &o) {
    if (!Is(o, "http"))
        return DaysText(o);
    if (o.state == "up")
        return Format("%d 正常", o.status);
    if (o.state == "status")
        return Format("HTTP %d", o.status);
    if (o.state == "keyword")
        return "关键字不符";
    if (o.state == "redirects")
        return "重定向过多";
    if (o.state == "timeout")
        return "超时";
    return "无法访问";
}

std::string HealthLatencyText(const HealthObservation &o) {
    if (!Is(o, "http") || o.totalMs < 0 || o.state == "unreachable")
        return "-";
    return Format("%ld ms", o.totalMs);
}

std::string HealthReason(const HealthObservation &o) {
    const long long days = static_cast<long long>(o.daysLeft);
    if (Is(o, "http")) {
        if (o.state == "up")
            return {};
        if (o.state == "status")
            return Format("网站返回错误状态 HTTP %d", o.status);
        if (o.state == "keyword")
            return "页面内容不符合关键字规则";
        if (o.state == "redirects")
            return "重定向次数过多";
        if (o.state == "timeout")
            return WithWhy("网站在限定时间内没有应答", o.detail);
        return WithWhy("无法访问网站", o.detail);
    }
    const bool cert = Is(o, "cert");
    if (o.state == "unreachable")
        return WithWhy("无法读取证书", o.detail);
    if (o.state == "error")
        return WithWhy("域名信息查询失败", o.detail);
    if (o.state == "invalid") {
        // The detail is the issuer, then the verifier's reason after "; ".
        std::string why = o.detail;
        size_t at = why.rfind("; ");
        return WithWhy("证书无效", at == std::string::npos ? std::string() : why.substr(at + 2));
    }
    if (o.state == "expired") {
        const long long ago = days < 0 ? -days : 0;
        return Format(cert ? "证书已过期 %lld 天" : "域名已过期 %lld 天", ago);
    }
    if (o.state == "expiring" && cert)
        return Format("证书还有 %lld 天到期", days);
    if (o.state == "expiring")
        return Format("域名还有 %lld 天到期", days);
    return {};
}

std::string HealthRowDetail(const std::vector<HealthObservation> &checks) {
    std::string out;
    for (const HealthObservation &o : checks) {
        std::string reason = HealthReason(o);
        if (!out.empty())
            out += '\n';
        out += CheckLabel(o);
        out += "：";
        out += reason.empty() ? HealthCellText(o) : reason;
    }
    return out;
}

} // namespace norvex
