/*
 * Turns each kind of observation into Prometheus-style gauges in the MetricsRegistry and then
 * forwards it to the history sink, when one is set. Site names and hosts are converted from CP936
 * to UTF-8 for the labels, and each check also sets a last-check timestamp gauge. SEO and ping
 * records also update atomic counters, which the runner takes and resets when it logs the end of
 * each pass.
 */
#include "app/serve/ServeSink.h"

#include "health/DomainFacts.h"
#include "health/SiteCheck.h"
#include "history/CountValue.h"
#include "platform/Codepage.h"

#include <ctime>
#include <map>
#include <tuple>

namespace norvex {
namespace {

// A time of 0 stands for "not stamped", and the current UTC time is used instead.
double Now(int64_t t) {
    return static_cast<double>(t ? t : UtcNowSeconds());
}

// Returns midnight UTC of the date: timegm takes years counted from 1900 and months counted from
// 0, so month 3 is passed as 2.
int64_t DayStart(const CivilDate &d) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    return static_cast<int64_t>(timegm(&tm));
}

} // namespace

ServeSink::ServeSink(std::shared_ptr<ObservationSink> history,
                     std::shared_ptr<MetricsRegistry> metrics)
    : history_(std::move(history)), metrics_(std::move(metrics)) {}

void ServeSink::Record(std::vector<SeoObservation> batch) {
    for (const SeoObservation &o : batch) {
        std::string site = Cp936ToUtf8(o.site);
        MetricLabels labels{{"site", site}, {"engine", o.engine}};
        // Every observation counts as asked; it counts as answered only when it succeeded and its
        // text parses as a count.
        ++seoAsked_;
        std::optional<int64_t> count = o.ok ? CountValue(o.text) : std::nullopt;
        if (count) {
            ++seoAnswered_;
            // Kind 0 is reported as indexed pages and every other kind as backlinks.
            metrics_->Set(o.kind == 0 ? "norvex_seo_indexed_pages" : "norvex_seo_backlinks", labels,
                          static_cast<double>(*count));
        }
        metrics_->Set("norvex_seo_fetch_success", labels, count ? 1 : 0);
        metrics_->Set("norvex_check_timestamp_seconds", {{"check", "seo"}, {"subject", site}},
                      Now(o.time));
    }
    if (history_)
        history_->Record(std::move(batch));
}

void ServeSink::Record(PingObservation obs) {
    std::string host = Cp936ToUtf8(obs.host);
    ++pingRuns_;
    if (obs.sent > 0) {
        // Example: 4 pings sent and 3 received give a loss ratio of 0.25, and the host is counted
        // as lossy.
        double loss = static_cast<double>(obs.sent - obs.received) / obs.sent;
        metrics_->Set("norvex_ping_loss_ratio", {{"host", host}}, loss);
        if (obs.received < obs.sent)
            ++pingLossy_;
    } else if (!obs.ok) {
        metrics_->Set("norvex_ping_loss_ratio", {{"host", host}}, 1);
        ++pingLossy_;
    }
    if (obs.rttAvg >= 0)
        metrics_->Set("norvex_ping_rtt_seconds", {{"host", host}}, obs.rttAvg / 1000.0);
    metrics_->Set("norvex_check_timestamp_seconds", {{"check", "ping"}, {"subject", host}},
                  Now(obs.time));
    if (history_)
        history_->Record(std::move(obs));
}

void ServeSink::Record(StatsObservation obs) {
    if (obs.ok) {
        if (std::optional<int64_t> ip = CountValue(obs.ip))
            metrics_->Set("norvex_stats_visitors", {{"kind", "ip"}}, static_cast<double>(*ip));
        if (std::optional<int64_t> pv = CountValue(obs.pv))
            metrics_->Set("norvex_stats_visitors", {{"kind", "pv"}}, static_cast<double>(*pv));
    }
    // The timestamp is set even when the fetch failed, so it shows that an attempt was made, not
    // that it succeeded.
    metrics_->Set("norvex_check_timestamp_seconds", {{"check", "stats"}, {"subject", "account"}},
                  Now(obs.time));
    if (history_)
        history_->Record(std::move(obs));
}

void ServeSink::Record(HealthObservation obs) {
    // The figures come from RecordSite, which sees the whole result.
    if (history_)
        history_->Record(std::move(obs));
}

void ServeSink::Record(std::vector<WebmasterObservation> batch) {
    // A fetch gives a run of days: the gauge is the newest day's figure.
    std::map<std::tuple<std::string, std::string, std::string>, const WebmasterObservation *>
        newest;
    for (const WebmasterObservation &o : batch) {
        if (!o.ok)
            continue;
        // Groups the records by site, service and metric; because of `>=`, the later record wins
        // between two records for the same day.
        const WebmasterObservation *&n = newest[{o.site, o.service, o.metric}];
        if (!n || o.day >= n->day)
            n = &o;
    }
    for (const auto &[key, o] : newest)
        metrics_->Set(
            "norvex_webmaster_value",
            {{"site", Cp936ToUtf8(o->site)}, {"service", o->service}, {"metric", o->metric}},
            o->value);
    // The pointers in `newest` point into `batch`, so all gauges must be set before the batch is
    // moved to the history.
    if (history_)
        history_->Record(std::move(batch));
}

// Rank, speed and visitors: kept in the history only.
void ServeSink::Record(std::vector<SiteFigureObservation> batch) {
    if (history_)
        history_->Record(std::move(batch));
}

void ServeSink::RecordSite(const SiteCheckResult &r) {
    const std::string site = Cp936ToUtf8(r.host);
    const double when = Now(r.time);
    if (r.http) {
        const HttpCheckResult &h = *r.http;
        metrics_->Set("norvex_http_up", {{"site", site}}, h.Up() ? 1 : 0);
        // No answer, no status: the series goes rather than keep an earlier answer's.
        if (h.status > 0)
            metrics_->Set("norvex_http_status_code", {{"site", site}},
                          static_cast<double>(h.status));
        else
            metrics_->Forget("norvex_http_status_code", "site", site);
        if (h.firstByteMs >= 0)
            metrics_->Set("norvex_http_duration_seconds", {{"site", site}, {"phase", "first_byte"}},
                          h.firstByteMs / 1000.0);
        if (h.totalMs >= 0)
            metrics_->Set("norvex_http_duration_seconds", {{"site", site}, {"phase", "total"}},
                          h.totalMs / 1000.0);
        metrics_->Set("norvex_check_timestamp_seconds", {{"check", "http"}, {"subject", site}},
                      when);
    }
    if (r.cert) {
        const CertCheckResult &c = *r.cert;
        // The expiry time is exported only when the handshake succeeded; the validity gauge is set
        // in every case.
        if (c.handshake)
            metrics_->Set("norvex_tls_cert_not_after_timestamp_seconds", {{"site", site}},
                          static_cast<double>(c.notAfter));
        metrics_->Set("norvex_tls_cert_valid", {{"site", site}}, c.Valid() ? 1 : 0);
        metrics_->Set("norvex_check_timestamp_seconds", {{"check", "cert"}, {"subject", site}},
                      when);
    }
    if (r.domain) {
        const DomainCheck &d = *r.domain;
        const std::string &domain = d.facts.domain;
        // The expiry gauge is left alone when the lookup failed or gave no valid date, so the last
        // known expiry stays in place.
        if (d.Ok() && d.facts.expires && d.facts.expires->Valid()) {
            // One source at a time: a domain answered by the other source drops the old one.
            metrics_->Forget("norvex_domain_expiry_timestamp_seconds", "domain", domain);
            metrics_->Set("norvex_domain_expiry_timestamp_seconds",
                          {{"domain", domain}, {"source", SourceName(d.facts.source)}},
                          static_cast<double>(DayStart(*d.facts.expires)));
        }
        metrics_->Set("norvex_check_timestamp_seconds", {{"check", "domain"}, {"subject", domain}},
                      when);
    }
}

ServeSink::PassCounts ServeSink::TakeSeoCounts() {
    // Reading and resetting each counter with one atomic exchange means that no increment is lost
    // between the read and the reset.
    return {seoAsked_.exchange(0), seoAnswered_.exchange(0)};
}

ServeSink::PassCounts ServeSink::TakePingCounts() {
    return {pingRuns_.exchange(0), pingLossy_.exchange(0)};
}

} // namespace norvex
