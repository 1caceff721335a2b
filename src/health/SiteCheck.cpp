#include "health/SiteCheck.h"

namespace norvex {

void ApplyManualExpiry(DomainCheck &check, const WatchedSite &site) {
    if (!site.manualExpires || check.facts.expires)
        return;
    check.facts.expires = site.manualExpires;
    check.manual = true;
    check.daysLeft = DaysLeft(check.facts);
    // The user's date stands in for an answer that never came.
    if (!check.Ok())
        check.error.clear();
    check.unknown = UnknownDate::None;
}

SiteCheckResult CheckSite(const WatchedSite &site, const DueChecks &due, int64_t now,
                          const SiteCheckOptions &opt) {
    SiteCheckResult out;
    out.host = site.name;
    out.time = now;
    if (due.http && !opt.stop.stop_requested()) {
        HttpCheckRequest req;
        req.url = site.url;
        req.keyword = site.keyword;
        req.rule = site.rule;
        req.timeoutMs = opt.httpTimeoutMs;
        req.caFile = opt.caFile;
        req.stop = opt.stop;
        out.http = CheckHttp(req);
    }
    if (due.cert && site.https && !opt.stop.stop_requested()) {
        CertCheckRequest req;
        req.host = site.host;
        req.port = site.port;
        req.timeoutMs = opt.certTimeoutMs;
        req.caFile = opt.caFile;
        req.expiryOnly = site.expiryOnly;
        req.stop = opt.stop;
        out.cert = CheckCertificate(req, now);
    }
    if (due.domain && !site.domain.empty() && !opt.stop.stop_requested()) {
        DomainLookupOptions domain = opt.domain;
        if (opt.stop.stop_possible())
            domain.whois.stop = opt.stop;
        auto ask = [&] { return CheckDomain(site.domain, domain); };
        DomainCheck check =
            opt.domainCache ? opt.domainCache->Get(site.domain, LocalDayNumber(), ask) : ask();
        ApplyManualExpiry(check, site);
        out.domain = std::move(check);
    }
    return out;
}

} // namespace norvex
