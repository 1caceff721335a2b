/*
 * Gauge and counter samples are kept for a fixed table of families and rendered as Prometheus text
 * or OpenMetrics. Set and Add both go through Change, which finds the name in the table, checks
 * its type and keys the sample by its label set rendered to text. The same labels in the same
 * order therefore reach the same sample. Forget, Value and Series use the same map under the one
 * mutex. Render walks the table, so families appear in table order and samples in label-text
 * order.
 */
#include "app/serve/MetricsRegistry.h"

#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace norvex {
namespace {

// Only names listed here, with the matching type, are accepted by Set and Add. This order is the
// order of the rendered families.
const std::vector<MetricFamily> kFamilies = {
    {"norvex_seo_indexed_pages", MetricType::Gauge, "Pages of the site a search engine lists."},
    {"norvex_seo_backlinks", MetricType::Gauge, "Links to the site a search engine counts."},
    {"norvex_seo_fetch_success", MetricType::Gauge,
     "Whether the last query of the engine gave a count (1) or not (0)."},
    {"norvex_ping_rtt_seconds", MetricType::Gauge,
     "Average round-trip time of the last monitor pass."},
    {"norvex_ping_loss_ratio", MetricType::Gauge,
     "Share of echo requests without a reply in the last monitor pass."},
    {"norvex_http_up", MetricType::Gauge, "Whether the site answered as expected (1) or not (0)."},
    {"norvex_http_status_code", MetricType::Gauge, "HTTP status of the last check."},
    {"norvex_http_duration_seconds", MetricType::Gauge,
     "Time to the first byte and in total of the last check."},
    {"norvex_tls_cert_not_after_timestamp_seconds", MetricType::Gauge,
     "Expiry of the site's certificate."},
    {"norvex_tls_cert_valid", MetricType::Gauge,
     "Whether the certificate names the site and its chain verifies."},
    {"norvex_domain_expiry_timestamp_seconds", MetricType::Gauge,
     "Expiry of the domain's registration."},
    {"norvex_stats_visitors", MetricType::Gauge, "Today's visitors (ip) and page views (pv)."},
    {"norvex_webmaster_value", MetricType::Gauge,
     "The newest figure a webmaster service gave (indexed pages, clicks...)."},
    {"norvex_check_timestamp_seconds", MetricType::Gauge, "Time of the last check."},
    {"norvex_alerts_sent_total", MetricType::Counter, "Alerts delivered, by channel."},
    {"norvex_alerts_failed_total", MetricType::Counter,
     "Delivery attempts that failed, by channel."},
    {"norvex_passes_total", MetricType::Counter, "Monitor passes run, by kind."},
};

// A linear search of the small table; it returns nullptr for an unknown name.
const MetricFamily *FindFamily(std::string_view name) {
    for (const MetricFamily &f : kFamilies)
        if (name == f.name)
            return &f;
    return nullptr;
}

// Backslash, double quote and newline are escaped for use inside a quoted label value, e.g. a"b
// becomes a\"b.
std::string Escape(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Whole numbers below 1e15 print without decimals or exponent, e.g. 200 gives "200". Other finite
// values print with nine significant digits, e.g. 0.1234567891 gives "0.123456789".
void AppendValue(std::string &out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
    } else if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        out += buf;
    } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.9g", v);
        out += buf;
    }
}

} // namespace

MetricsRegistry::MetricsRegistry() = default;

const std::vector<MetricFamily> &MetricsRegistry::Families() {
    return kFamilies;
}

// Labels keep the caller's order: {{"a","1"},{"b","2"}} gives {a="1",b="2"}, and the reversed
// order is a different sample. An empty set gives "", the key of an unlabelled sample.
std::string MetricsRegistry::LabelText(const MetricLabels &labels) {
    if (labels.empty())
        return {};
    std::string out = "{";
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i)
            out += ',';
        out += labels[i].first + "=\"" + Escape(labels[i].second) + "\"";
    }
    return out + "}";
}

bool MetricsRegistry::Change(std::string_view name, MetricType type, const MetricLabels &labels,
                             double value, bool add) {
    const MetricFamily *f = FindFamily(name);
    // An unknown name, or Add on a gauge or Set on a counter, returns false and leaves the map
    // untouched.
    if (!f || f->type != type)
        return false;
    // The key is built before the lock is taken, so the lock covers only the map update.
    std::string key = LabelText(labels);
    std::lock_guard lock(mutex_);
    // operator[] creates the family and the sample on first use with value 0, so a first Add of 1
    // gives 1.
    auto &family = samples_[f->name];
    if (add)
        family[key] += value;
    else
        family[key] = value;
    return true;
}

bool MetricsRegistry::Set(std::string_view name, const MetricLabels &labels, double value) {
    return Change(name, MetricType::Gauge, labels, value, false);
}

bool MetricsRegistry::Add(std::string_view name, const MetricLabels &labels, double delta) {
    return Change(name, MetricType::Counter, labels, delta, true);
}

void MetricsRegistry::Forget(std::string_view name, std::string_view label,
                             std::string_view value) {
    // The needle ends with the closing quote, so value "a" does not match "ab". The check on the
    // preceding '{' or ',' keeps label "id" from matching inside "site_id=". Keys always begin
    // with '{', so at is at least 1.
    std::string needle = std::string(label) + "=\"" + Escape(value) + "\"";
    std::lock_guard lock(mutex_);
    auto it = samples_.find(name);
    if (it == samples_.end())
        return;
    std::erase_if(it->second, [&](const auto &kv) {
        const std::string &k = kv.first;
        size_t at = k.find(needle);
        return at != std::string::npos && (k[at - 1] == '{' || k[at - 1] == ',');
    });
}

// NaN when the family or label set is missing; the labels must be given in the order they were
// set.
double MetricsRegistry::Value(std::string_view name, const MetricLabels &labels) const {
    std::lock_guard lock(mutex_);
    auto it = samples_.find(name);
    if (it == samples_.end())
        return NAN;
    auto s = it->second.find(LabelText(labels));
    return s == it->second.end() ? NAN : s->second;
}

size_t MetricsRegistry::Series() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto &[name, family] : samples_)
        n += family.size();
    return n;
}

// The lock is held for the whole rendering, so a scrape sees one consistent set of samples.
// Families without samples get no HELP or TYPE lines.
std::string MetricsRegistry::Render(MetricsFormat format) const {
    const bool om = format == MetricsFormat::OpenMetrics;
    std::string out;
    std::lock_guard lock(mutex_);
    out.reserve(64 * 1024);
    for (const MetricFamily &f : kFamilies) {
        auto it = samples_.find(f.name);
        if (it == samples_.end() || it->second.empty())
            continue;
        std::string_view name = f.name;
        // OpenMetrics names a counter's family without the sample's "_total".
        std::string_view family = name;
        // For example, norvex_passes_total is declared as family norvex_passes in OpenMetrics,
        // while its sample lines keep the full name.
        if (om && f.type == MetricType::Counter && name.ends_with("_total"))
            family.remove_suffix(6);
        out += "# HELP ";
        out += family;
        out += ' ';
        out += f.help;
        out += "\n# TYPE ";
        out += family;
        out += f.type == MetricType::Gauge ? " gauge\n" : " counter\n";
        for (const auto &[labels, value] : it->second) {
            out += name;
            out += labels;
            out += ' ';
            AppendValue(out, value);
            out += '\n';
        }
    }
    // OpenMetrics output must end with this line.
    if (om)
        out += "# EOF\n";
    return out;
}

const char *MetricsRegistry::ContentType(MetricsFormat format) {
    return format == MetricsFormat::OpenMetrics
               ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
               : "text/plain; version=0.0.4; charset=utf-8";
}

// A case-insensitive substring match: any Accept header naming OpenMetrics selects it, whatever
// its quality values.
MetricsFormat MetricsRegistry::FormatFor(std::string_view accept) {
    return MbFindNoCase(accept, "application/openmetrics-text") != npos ? MetricsFormat::OpenMetrics
                                                                        : MetricsFormat::Prometheus;
}

} // namespace norvex
