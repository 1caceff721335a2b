#include "health/HealthNotice.h"

#include "platform/Codepage.h"
#include "platform/Text.h"

namespace norvex {
namespace {

const char *Title(AlertKind k) {
    switch (k) {
    case AlertKind::SiteDown:
    case AlertKind::SiteUp:
        return "[%s] 网站访问";
    case AlertKind::CertExpiring:
    case AlertKind::CertExpired:
    case AlertKind::CertInvalid:
    case AlertKind::CertValid:
    case AlertKind::CertRenewed:
        return "[%s] 安全证书";
    case AlertKind::DomainExpiring:
    case AlertKind::DomainExpired:
    case AlertKind::DomainRenewed:
        break;
    }
    return "[%s] 域名到期";
}

std::string Line(const HealthAlert &a) {
    // Reasons come from the network stack and certificates in UTF-8.
    std::string why = Utf8ToCp936(a.detail);
    long long days = static_cast<long long>(a.days);
    switch (a.kind) {
    case AlertKind::SiteDown:
        return why.empty() ? std::string("☆ 网站无法正常访问；<br/>")
                           : Format("☆ 网站无法正常访问（%s）；<br/>", why.c_str());
    case AlertKind::SiteUp:
        return "☆ 网站已恢复正常访问；<br/>";
    case AlertKind::CertExpiring:
        return Format("☆ SSL 证书还有 %lld 天到期（提醒：%d 天）；<br/>", days, a.threshold);
    case AlertKind::CertExpired:
        return "☆ SSL 证书已过期，访客会看到安全警告；<br/>";
    case AlertKind::CertInvalid:
        return Format("☆ SSL 证书无效（%s）；<br/>", why.c_str());
    case AlertKind::CertValid:
        return "☆ SSL 证书已恢复有效；<br/>";
    case AlertKind::CertRenewed:
        return Format("☆ SSL 证书已更新，还有 %lld 天到期；<br/>", days);
    case AlertKind::DomainExpiring:
        return Format("☆ 域名还有 %lld 天到期，请及时续费（提醒：%d 天）；<br/>", days,
                      a.threshold);
    case AlertKind::DomainExpired:
        return "☆ 域名已过期，请尽快续费；<br/>";
    case AlertKind::DomainRenewed:
        return Format("☆ 域名已续费，还有 %lld 天到期；<br/>", days);
    }
    return {};
}

} // namespace

NoticeItem AlertNotice(const HealthAlert &alert) {
    return AlertsNotice({alert});
}

NoticeItem AlertsNotice(const std::vector<HealthAlert> &alerts) {
    NoticeItem item;
    if (alerts.empty())
        return item;
    // One kind of title when all lines are of one check, else the site's name alone.
    std::string title = Title(alerts.front().kind);
    for (const auto &a : alerts)
        if (Title(a.kind) != title)
            title = "[%s] 网站监控";
    item.title = Format(title.c_str(), alerts.front().host.c_str());
    for (const auto &a : alerts)
        item.content += Line(a);
    return item;
}

std::string PlainText(const std::string &html) {
    std::string out;
    constexpr std::string_view br = "<br/>";
    std::string_view rest = html;
    for (size_t at; (at = MbFind(rest, br)) != npos;) {
        out.append(rest.substr(0, at));
        out += '\n';
        rest.remove_prefix(at + br.size());
    }
    out.append(rest);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string HealthSummary(int sites, int failed, int warned, int unchecked) {
    if (sites == 0)
        return "网站监控：未添加网站";
    if (unchecked >= sites)
        return Format("网站监控：%d 个网站尚未检查", sites);
    if (failed == 0 && warned == 0 && unchecked == 0)
        return Format("网站监控：%d 个网站正常", sites);
    std::string out = Format("网站监控：%d 个网站", sites);
    if (failed)
        out += Format("，%d 个故障", failed);
    if (warned)
        out += Format("，%d 个警告", warned);
    if (unchecked)
        out += Format("，%d 个尚未检查", unchecked);
    return out;
}

} // namespace norvex
