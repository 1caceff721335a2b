#include "health/CertText.h"

#include "platform/Codepage.h"
#include "platform/Text.h"

namespace norvex {
namespace {

// At most this many names are listed; more read as "等 N 个名称".
constexpr size_t kNamesShown = 4;

std::string CoveredText(const std::vector<std::string> &names) {
    if (names.empty())
        return "没有列出任何名称";
    std::string out;
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        if (i)
            out += "、";
        out += Utf8ToCp936(names[i]);
    }
    if (names.size() > kNamesShown)
        out += Format(" 等 %d 个名称", static_cast<int>(names.size()));
    return out;
}

} // namespace

std::string CertProblemText(const CertCheckResult &r) {
    long long left = r.daysLeft.value_or(0);
    switch (r.problem) {
    case CertProblem::None:
        return {};
    case CertProblem::Expired:
        return Format("证书已过期 %lld 天", -left);
    case CertProblem::NotYetValid:
        return Format("证书尚未生效（%lld 天后生效）", static_cast<long long>(r.daysToStart));
    case CertProblem::Revoked:
        return "证书已被签发机构吊销";
    case CertProblem::NameMismatch:
        return "证书不包含这个主机名（证书适用于：" + CoveredText(r.names) + "）";
    case CertProblem::SelfSigned:
        return "证书是自签名的，浏览器不信任";
    case CertProblem::UntrustedRoot:
        return "证书的签发机构不受信任";
    case CertProblem::IncompleteChain:
        return "服务器没有发送中间证书";
    case CertProblem::WeakSignature:
        return "证书使用了不安全的签名算法（SHA-1 或 MD5）";
    case CertProblem::WeakKey:
        return "证书的密钥太短（" + r.findings.keyText + "）";
    }
    return {};
}

std::string CertDaysText(const CertCheckResult &r) {
    if (!r.daysLeft)
        return "到期日未知";
    if (r.expired)
        return Format("已过期 %lld 天", static_cast<long long>(-*r.daysLeft));
    return Format("剩余 %lld 天", static_cast<long long>(*r.daysLeft));
}

} // namespace norvex
