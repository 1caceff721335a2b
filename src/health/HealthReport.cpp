#include "health/HealthReport.h"

#include "health/FailureReason.h"
#include "platform/Codepage.h"

#include <algorithm>

namespace norvex {
namespace {

int Rank(HealthLevel l) {
    switch (l) {
    case HealthLevel::Unknown:
        return 0;
    case HealthLevel::Ok:
        return 1;
    case HealthLevel::Warning:
        return 2;
    case HealthLevel::Failed:
        return 3;
    }
    return 0;
}

int Largest(const std::vector<int> &thresholds) {
    return thresholds.empty() ? 0 : *std::max_element(thresholds.begin(), thresholds.end());
}

CheckVerdict ByDays(int64_t days, bool expired, const std::vector<int> &thresholds) {
    if (expired)
        return {HealthLevel::Failed, "expired"};
    if (days <= Largest(thresholds))
        return {HealthLevel::Warning, "expiring"};
    return {HealthLevel::Ok, "valid"};
}

} // namespace

HealthLevel Worse(HealthLevel a, HealthLevel b) {
    return Rank(a) >= Rank(b) ? a : b;
}

// A level's name is the name of the number it is recorded as.
const char *LevelName(HealthLevel l) {
    return HealthLevelName(Rank(l));
}

CheckVerdict JudgeHttp(const HttpCheckResult &r) {
    return {r.Up() ? HealthLevel::Ok : HealthLevel::Failed, VerdictName(r.verdict)};
}

CheckVerdict JudgeCert(const CertCheckResult &r, const std::vector<int> &thresholds) {
    if (!r.handshake || !r.daysLeft)
        return {HealthLevel::Failed, "unreachable"};
    CheckVerdict byDays = ByDays(*r.daysLeft, r.expired, thresholds);
    if (byDays.level == HealthLevel::Failed)
        return byDays;
    if (r.Failing())
        return {HealthLevel::Failed, "invalid"};
    return byDays;
}

CheckVerdict JudgeDomain(const DomainCheck &r, const std::vector<int> &thresholds) {
    if (!r.Ok())
        return {HealthLevel::Warning, "error"};
    if (!r.daysLeft)
        return {HealthLevel::Ok, "unknown"};
    CheckVerdict v = ByDays(*r.daysLeft, *r.daysLeft < 0, thresholds);
    if (v.state == "valid")
        v.state = "registered";
    return v;
}

std::vector<HealthObservation> HealthObservations(const SiteCheckResult &r,
                                                  const std::vector<int> &thresholds,
                                                  const char *source) {
    std::vector<HealthObservation> out;
    auto base = [&](const char *check, const CheckVerdict &v) {
        HealthObservation o;
        o.time = r.time;
        o.site = r.host;
        o.check = check;
        o.level = Rank(v.level);
        o.state = v.state;
        o.source = source;
        return o;
    };
    if (r.http) {
        HealthObservation o = base("http", JudgeHttp(*r.http));
        o.status = r.http->status > 0 ? static_cast<int>(r.http->status) : -1;
        o.firstByteMs = r.http->firstByteMs;
        o.totalMs = r.http->totalMs;
        o.detail = Cp936ToUtf8(HttpFailureReason(*r.http));
        out.push_back(std::move(o));
    }
    if (r.cert) {
        HealthObservation o = base("cert", JudgeCert(*r.cert, thresholds));
        o.hasDays = r.cert->daysLeft.has_value();
        o.daysLeft = r.cert->daysLeft.value_or(0);
        // The issuer of a certificate seen; why it is not valid, in words, after it.
        std::string why = Cp936ToUtf8(CertFailureReason(*r.cert));
        o.detail = r.cert->handshake ? r.cert->issuer : why;
        if (r.cert->handshake && !why.empty())
            o.detail += "; " + why;
        out.push_back(std::move(o));
    }
    if (r.domain) {
        HealthObservation o = base("domain", JudgeDomain(*r.domain, thresholds));
        o.hasDays = r.domain->daysLeft.has_value();
        o.daysLeft = r.domain->daysLeft.value_or(0);
        o.detail = r.domain->Ok() ? r.domain->facts.registrar : r.domain->error;
        out.push_back(std::move(o));
    }
    return out;
}

} // namespace norvex
