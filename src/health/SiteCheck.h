#pragma once
// One pass over a watched site: the checks that are due, run one after the other on
// the calling thread (a worker), with their results kept together for the panel, the
// alerts and the history.  Domain answers come through the pass's day cache when one
// is given, and RDAP/whois servers are shared politely through its gate.
#include "health/CertCheck.h"
#include "health/DomainCache.h"
#include "health/DomainLookup.h"
#include "health/HttpCheck.h"
#include "health/WatchConfig.h"
#include "health/WatchSchedule.h"

#include <optional>
#include <stop_token>
#include <string>

namespace norvex {

struct SiteCheckOptions {
    long httpTimeoutMs = 20000;
    int certTimeoutMs = 10000;
    std::string caFile; // trusted authorities instead of the system's store
    DomainLookupOptions domain;
    DomainCache *domainCache = nullptr; // answers of the day, shared by sites and passes
    std::stop_token stop;
};

struct SiteCheckResult {
    std::string host; // the site's name (host, with a port when not the default)
    int64_t time = 0; // Unix time of the pass
    std::optional<HttpCheckResult> http;
    std::optional<CertCheckResult> cert;
    std::optional<DomainCheck> domain;
};

// A domain check without a registry date takes the user's date for the site, marked
// as entered by hand.
void ApplyManualExpiry(DomainCheck &check, const WatchedSite &site);

SiteCheckResult CheckSite(const WatchedSite &site, const DueChecks &due, int64_t now,
                          const SiteCheckOptions &opt = {});

} // namespace norvex
