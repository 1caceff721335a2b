#pragma once
// The alert rules of the site-health checks.  Each watched site has a state (HTTP up or
// down, the certificate's and the domain's band of days left, whether the certificate
// is valid); a check result moves the state and an alert comes out only when the state
// changes or a lower days threshold is crossed, so the same alert never repeats pass
// after pass.  A site counts as down after N failed HTTP checks in a row.  The state is
// saved as text so a restart does not repeat alerts already given.
#include "health/CertCheck.h"
#include "health/DomainFacts.h"
#include "health/HttpCheck.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvex {

enum class HealthLevel { Unknown, Ok, Warning, Failed };

enum class AlertKind {
    SiteDown,     // N failures in a row
    SiteUp,       // answering again after being down
    CertExpiring, // a days threshold crossed (`threshold`, `days`)
    CertExpired,
    CertInvalid, // wrong name or a chain that does not verify
    CertValid,   // valid again
    CertRenewed, // days left back above every threshold
    DomainExpiring,
    DomainExpired,
    DomainRenewed,
};

struct HealthAlert {
    std::string host;
    AlertKind kind = AlertKind::SiteDown;
    HealthLevel level = HealthLevel::Warning;
    int64_t days = 0;   // days left (expiry alerts)
    int threshold = 0;  // the threshold crossed (CertExpiring, DomainExpiring)
    std::string detail; // UTF-8: the failure's reason, the verifier's text
};

struct SiteHealthState {
    bool httpKnown = false;
    bool down = false;
    int failuresInRow = 0;
    int certBand = -1;    // -1 unknown; 0 above every threshold; k: k thresholds crossed;
                          // thresholds + 1: expired
    int certInvalid = -1; // -1 unknown, 0 valid, 1 invalid
    int domainBand = -1;
    friend bool operator==(const SiteHealthState &, const SiteHealthState &) = default;
};

class HealthAlerts {
public:
    HealthAlerts(std::vector<int> thresholds, int failuresBeforeDown);

    std::vector<HealthAlert> OnHttp(const std::string &host, const HttpCheckResult &r);
    std::vector<HealthAlert> OnCert(const std::string &host, const CertCheckResult &r);
    std::vector<HealthAlert> OnDomain(const std::string &host, const DomainCheck &r);

    // The site's worst current condition.
    HealthLevel Level(const std::string &host) const;
    const SiteHealthState *State(const std::string &host) const;

    // One line per site ("host http fails cert invalid domain"); Load ignores lines it
    // cannot read and states made with other thresholds keep their meaning only when
    // the thresholds are the same.
    std::string Save() const;
    void Load(const std::string &text);
    void Forget(const std::string &host);

    // 0 above every threshold, k when k thresholds are crossed, size + 1 when expired.
    int Band(int64_t daysLeft, bool expired) const;

private:
    std::vector<HealthAlert> OnDays(const std::string &host, int &band, int64_t daysLeft, bool isExpired,
                                    AlertKind expiring, AlertKind expired, AlertKind renewed);

    std::vector<int> thresholds_; // largest first
    int failuresBeforeDown_;
    std::map<std::string, SiteHealthState> sites_;
};

} // namespace norvex
