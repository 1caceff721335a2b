#pragma once
// One live check of a domain's registration: RDAP where the suffix has a server (the
// bootstrap file, or a registry's server known outside it), whois (with the registrar
// referral of the whois tool) where it has none or RDAP fails.  The registrar's RDAP
// record is asked after the registry's when the registry withholds the dates, and its
// answer wins field by field.  A server that asked for a pause (HTTP 429, a quota
// answer) is left alone for a while and the check says so.
#include "health/DomainFacts.h"
#include "health/ServerGate.h"
#include "nettools/Whois.h"

#include <memory>
#include <string>

namespace norvex {

struct DomainLookupOptions {
    WhoisOptions whois;
    long rdapConnectMs = 10000;
    long rdapTotalMs = 20000;
    std::string caFile; // authorities to trust for RDAP over https instead of the system's
    // Shared by the checks of a pass: places per server and pauses; one of its own
    // when not given.
    std::shared_ptr<ServerGate> gate;
};

// How long a server that asked for a pause is left alone.
inline constexpr std::chrono::minutes kServerPause{15};

// Looks `domain` up.  On success `error` is empty and `daysLeft` holds the days from
// today (local date) to the expiry when the answer gave one; otherwise `unknown` says
// why there is no date.
DomainCheck CheckDomain(const std::string &domain, const DomainLookupOptions &opt = {});

// The domain as lookups use it: blanks and final dots removed, ASCII lower case.
std::string NormalizeDomain(std::string_view domain);

// Days from today's local date to `facts.expires`; nothing when there is no expiry.
std::optional<int64_t> DaysLeft(const DomainFacts &facts);

// Whether a whois answer is a server's refusal for having been asked too often.
bool IsQuotaAnswer(std::string_view answer);
// Whether a whois answer has an expiry label whose date was not understood.
bool HasExpiryLabel(std::string_view answer);

} // namespace norvex
