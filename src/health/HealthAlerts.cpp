/*
 * Keeps a state per host and turns each HTTP, certificate or domain result into the alerts that
 * its state change calls for. Certificates and domains share the days-left bands through OnDays.
 * Level reads the state back, and Save and Load carry it across restarts as one text line per
 * host.
 */
#include "health/HealthAlerts.h"

#include "health/FailureReason.h"
#include "platform/Codepage.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace norvex {

HealthAlerts::HealthAlerts(std::vector<int> thresholds, int failuresBeforeDown)
    : thresholds_(std::move(thresholds)), failuresBeforeDown_(std::max(1, failuresBeforeDown)) {
    // The list is kept largest first without repeats, so the k-th crossed threshold is
    // thresholds_[k-1].
    std::sort(thresholds_.begin(), thresholds_.end(), std::greater<>());
    thresholds_.erase(std::unique(thresholds_.begin(), thresholds_.end()), thresholds_.end());
}

int HealthAlerts::Band(int64_t daysLeft, bool expired) const {
    if (expired)
        return static_cast<int>(thresholds_.size()) + 1;
    // Counts the thresholds at or above daysLeft. With 30, 14 and 7, 10 days gives 2, 7 days gives
    // 3, and an expired item gives 4.
    int band = 0;
    for (int t : thresholds_)
        if (daysLeft <= t)
            ++band;
    return band;
}

std::vector<HealthAlert> HealthAlerts::OnHttp(const std::string &host, const HttpCheckResult &r) {
    SiteHealthState &s = sites_[host];
    std::vector<HealthAlert> out;
    if (r.Up()) {
        // SiteUp goes out only for a site known to be down; a first success, or a recovery before
        // N failures, says nothing.
        if (s.httpKnown && s.down)
            out.push_back({host, AlertKind::SiteUp, HealthLevel::Ok, 0, 0, {}});
        s.httpKnown = true;
        s.down = false;
        s.failuresInRow = 0;
        return out;
    }
    // The count is capped so that a site failing for ever cannot overflow it.
    s.failuresInRow = std::min(s.failuresInRow + 1, 1000000);
    // With N = 3 the third failure in a row alerts once, and later failures find the site down and
    // stay silent. Failures before the N-th leave httpKnown as it was.
    if (s.failuresInRow >= failuresBeforeDown_ && !(s.httpKnown && s.down)) {
        std::string why = Cp936ToUtf8(HttpFailureReason(r));
        out.push_back({host, AlertKind::SiteDown, HealthLevel::Failed, 0, 0, why});
        s.httpKnown = true;
        s.down = true;
    }
    return out;
}

std::vector<HealthAlert> HealthAlerts::OnDays(const std::string &host, int &band, int64_t daysLeft,
                                              bool isExpired,
                                              AlertKind expiring, AlertKind expired,
                                              AlertKind renewed) {
    std::vector<HealthAlert> out;
    int now = Band(daysLeft, isExpired);
    int expiredBand = static_cast<int>(thresholds_.size()) + 1;
    // An unknown band (-1) counts as 0, so a first check already inside a threshold alerts. A jump
    // of several bands alerts once, with the smallest threshold crossed: going from 0 to 3 with
    // 30, 14 and 7 reports 7.
    if (now > std::max(band, 0)) {
        if (now == expiredBand)
            out.push_back({host, expired, HealthLevel::Failed, daysLeft, 0, {}});
        else
            out.push_back({host,
                           expiring,
                           HealthLevel::Warning,
                           daysLeft,
                           thresholds_[static_cast<size_t>(now - 1)],
                           {}});
    } else if (now == 0 && band > 0) {
        // Renewed is sent only when a crossed band falls back to 0; going from unknown (-1) to 0
        // says nothing.
        out.push_back({host, renewed, HealthLevel::Ok, daysLeft, 0, {}});
    }
    // A renewal that still leaves a threshold crossed lowers the band silently, so the
    // next crossing alerts again.
    band = now;
    return out;
}

std::vector<HealthAlert> HealthAlerts::OnCert(const std::string &host, const CertCheckResult &r) {
    std::vector<HealthAlert> out;
    if (!r.handshake || !r.daysLeft)
        return out; // no certificate seen: the HTTP check speaks for the site
    SiteHealthState &s = sites_[host];
    out = OnDays(host, s.certBand, *r.daysLeft, r.expired, AlertKind::CertExpiring,
                 AlertKind::CertExpired, AlertKind::CertRenewed);
    // Expiry is reported above; any other problem that counts makes it invalid.
    bool invalid = r.Failing() && !r.expired;
    // CertInvalid also fires on a first check (state -1), while CertValid needs a site that was
    // invalid, so a first valid check is silent.
    if (invalid && s.certInvalid != 1) {
        std::string why = Cp936ToUtf8(CertFailureReason(r));
        out.push_back({host, AlertKind::CertInvalid, HealthLevel::Failed, *r.daysLeft, 0, why});
    } else if (!invalid && s.certInvalid == 1) {
        out.push_back({host, AlertKind::CertValid, HealthLevel::Ok, *r.daysLeft, 0, {}});
    }
    s.certInvalid = invalid ? 1 : 0;
    return out;
}

std::vector<HealthAlert> HealthAlerts::OnDomain(const std::string &host, const DomainCheck &r) {
    if (!r.Ok() || !r.daysLeft)
        return {}; // no answer or no expiry published: nothing is known, nothing said
    SiteHealthState &s = sites_[host];
    // The expiry day itself (0 days left) does not yet count as expired.
    return OnDays(host, s.domainBand, *r.daysLeft, *r.daysLeft < 0, AlertKind::DomainExpiring,
                  AlertKind::DomainExpired, AlertKind::DomainRenewed);
}

HealthLevel HealthAlerts::Level(const std::string &host) const {
    const SiteHealthState *s = State(host);
    if (!s)
        return HealthLevel::Unknown;
    int expiredBand = static_cast<int>(thresholds_.size()) + 1;
    // Conditions are tested worst first, so a down site with a crossed band is Failed.
    if ((s->httpKnown && s->down) || s->certInvalid == 1 || s->certBand == expiredBand ||
        s->domainBand == expiredBand)
        return HealthLevel::Failed;
    // Failures too few for SiteDown already give Warning.
    if (s->certBand > 0 || s->domainBand > 0 || s->failuresInRow > 0)
        return HealthLevel::Warning;
    // The level is Unknown only when nothing has been learnt: no HTTP state and both bands still
    // -1.
    if (!s->httpKnown && s->certBand < 0 && s->domainBand < 0)
        return HealthLevel::Unknown;
    return HealthLevel::Ok;
}

const SiteHealthState *HealthAlerts::State(const std::string &host) const {
    auto it = sites_.find(host);
    return it == sites_.end() ? nullptr : &it->second;
}

std::string HealthAlerts::Save() const {
    std::ostringstream out;
    for (const auto &[host, s] : sites_) {
        // Writes the HTTP state as -1 for unknown, 0 for up and 1 for down.
        int http = !s.httpKnown ? -1 : s.down ? 1 : 0;
        out << host << ' ' << http << ' ' << s.failuresInRow << ' ' << s.certBand << ' '
            << s.certInvalid << ' ' << s.domainBand << '\n';
    }
    return out.str();
}

void HealthAlerts::Load(const std::string &text) {
    std::istringstream in(text);
    std::string line;
    int maxBand = static_cast<int>(thresholds_.size()) + 1;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string host;
        int http = 0, fails = 0, cert = 0, invalid = 0, domain = 0;
        if (!(fields >> host >> http >> fails >> cert >> invalid >> domain))
            continue;
        // A value outside the ranges allowed by this instance skips the line; for example, a band
        // above thresholds_.size() + 1.
        if (http < -1 || http > 1 || fails < 0 || cert < -1 || cert > maxBand || invalid < -1 ||
            invalid > 1 || domain < -1 || domain > maxBand)
            continue;
        SiteHealthState s;
        s.httpKnown = http >= 0;
        s.down = http == 1;
        s.failuresInRow = std::min(fails, 1000000);
        s.certBand = cert;
        s.certInvalid = invalid;
        s.domainBand = domain;
        // A line that is read replaces that host's state, and hosts missing from the text keep
        // theirs.
        sites_[host] = s;
    }
}

void HealthAlerts::Forget(const std::string &host) {
    // The host starts again from unknown, so its next failures or crossings alert anew.
    sites_.erase(host);
}

} // namespace norvex
