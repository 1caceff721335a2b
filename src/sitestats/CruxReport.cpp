/*
 * Queries and formats real-user speed data for an origin and form factor. QueryCrux posts the
 * origin and form factor with the API key, maps the HTTP status to a CruxState, and on a 200
 * passes the body to ParseCruxAnswer. ParseCruxAnswer reads each metric's p75 through the kMetrics
 * table and rates it against that row's thresholds. CruxLine and CruxTip turn one or two records
 * into panel text. Lookups index kMetrics by the CruxMetric value, so the rows must follow the
 * enum's order, which a static_assert checks at compile time.
 */
#include "sitestats/CruxReport.h"

#include "platform/Endpoints.h"
#include "platform/Http.h"
#include "platform/Text.h"
#include "sitestats/UrlEscape.h"
#include "web/Uri.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

namespace norvex {
namespace {

struct MetricRow {
    CruxMetric metric;
    const char *key;    // the API's name
    const char *altKey; // an older name the API used, or nullptr
    const char *label;
    // Thresholds are in milliseconds except for CLS, and a value equal to `good` is still rated
    // good.
    double good, poor; // good up to `good`, poor above `poor`
};

constexpr MetricRow kMetrics[] = {
    {CruxMetric::Lcp, "largest_contentful_paint", nullptr, "LCP", 2500, 4000},
    {CruxMetric::Inp, "interaction_to_next_paint", "experimental_interaction_to_next_paint", "INP",
     200, 500},
    {CruxMetric::Cls, "cumulative_layout_shift", nullptr, "CLS", 0.1, 0.25},
    {CruxMetric::Fcp, "first_contentful_paint", nullptr, "FCP", 1800, 3000},
    {CruxMetric::Ttfb, "experimental_time_to_first_byte", "time_to_first_byte", "TTFB", 800, 1800},
};

// Row i must hold metric i, and the table must have exactly kCruxMetrics rows.
constexpr bool InOrder() {
    for (size_t i = 0; i < std::size(kMetrics); ++i)
        if (kMetrics[i].metric != static_cast<CruxMetric>(i))
            return false;
    return std::size(kMetrics) == kCruxMetrics;
}
static_assert(InOrder(), "kMetrics rows are in the order of CruxMetric");

// p75 comes as a number or (CLS) as a decimal string.
std::optional<double> P75(const nlohmann::json &metric) {
    const auto pct = metric.find("percentiles");
    if (pct == metric.end() || !pct->is_object())
        return std::nullopt;
    const auto p = pct->find("p75");
    if (p == pct->end())
        return std::nullopt;
    double v;
    if (p->is_number()) {
        v = p->get<double>();
    } else if (p->is_string()) {
        const std::string s = p->get<std::string>();
        char *end = nullptr;
        // strtod must consume the whole string: "0.05" gives 0.05, while "0.05x" or an empty
        // string gives nothing.
        v = std::strtod(s.c_str(), &end);
        if (s.empty() || *end != '\0')
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // NaN, infinity and negative values are dropped, so the metric counts as absent.
    if (!std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}

std::string DateOf(const nlohmann::json &d) {
    if (!d.is_object())
        return {};
    auto part = [&d](const char *k) {
        const auto it = d.find(k);
        // A missing or non-integer part reads as 0, which the range check below rejects.
        return it != d.end() && it->is_number_integer() ? it->get<int>() : 0;
    };
    const int y = part("year"), m = part("month"), day = part("day");
    // Only ranges are checked, not the length of each month.
    if (y < 1970 || y > 9999 || m < 1 || m > 12 || day < 1 || day > 31)
        return {};
    return Format("%04d-%02d-%02d", y, m, day);
}

std::string MetricTextOf(CruxMetric m, double v) {
    if (m == CruxMetric::Cls)
        return Format("%.2f", v);
    // Values of 1000 ms or more are shown in seconds with one decimal, so 2140 gives "2.1s" and
    // 180 gives "180ms". CLS is shown with two decimals.
    if (v >= 1000)
        return Format("%.1fs", v / 1000);
    return Format("%.0fms", v);
}

} // namespace

const char *FormFactorName(FormFactor f) {
    // Any value other than Phone is named desktop.
    return f == FormFactor::Phone ? "phone" : "desktop";
}

const char *SpeedRatingName(SpeedRating r) {
    switch (r) {
    case SpeedRating::Good:
        return "good";
    case SpeedRating::NeedsImprovement:
        return "needs-improvement";
    case SpeedRating::Poor:
        return "poor";
    }
    return "poor";
}

const char *SpeedRatingText(SpeedRating r) {
    switch (r) {
    case SpeedRating::Good:
        return "良好";
    case SpeedRating::NeedsImprovement:
        return "待改进";
    case SpeedRating::Poor:
        return "差";
    }
    return "差";
}

SpeedRating RateMetric(CruxMetric m, double p75) {
    const MetricRow &row = kMetrics[static_cast<size_t>(m)];
    // For LCP, 2500 is Good, 3000 is NeedsImprovement and 4001 is Poor.
    if (p75 <= row.good)
        return SpeedRating::Good;
    return p75 <= row.poor ? SpeedRating::NeedsImprovement : SpeedRating::Poor;
}

std::string CruxOrigin(const std::string &site) {
    CUri uri(site);
    std::string scheme, host, path;
    uint16_t port = 0;
    if (!uri.Parse(scheme, host, path, port) || host.empty())
        return {};
    // A bare host is asked over https, as browsers reach sites today.
    const bool typedScheme = site.find("://") != std::string::npos;
    // The scheme from Parse may carry a "://" suffix, which is cut here so it can be joined again
    // below.
    if (const size_t mark = scheme.find("://"); mark != std::string::npos)
        scheme.erase(mark);
    std::string origin = (typedScheme ? scheme : std::string("https")) + "://" + host;
    const bool defaultPort =
        port == 0 || (origin.rfind("https", 0) == 0 ? port == 443 : port == 80);
    if (typedScheme && !defaultPort)
        origin += Format(":%u", static_cast<unsigned>(port));
    return origin;
}

CruxRecord ParseCruxAnswer(const std::string &body) {
    CruxRecord r;
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    const nlohmann::json *record = nullptr;
    if (doc.is_object()) {
        const auto it = doc.find("record");
        if (it != doc.end() && it->is_object())
            record = &*it;
    }
    // Bad JSON, or an answer with no "record" object, gives Failed with a reason.
    if (!record) {
        r.why = "the answer is not the documented JSON";
        return r;
    }
    const auto metrics = record->find("metrics");
    if (metrics != record->end() && metrics->is_object()) {
        for (const MetricRow &row : kMetrics) {
            auto it = metrics->find(row.key);
            // The current name is tried first and the older one second, and a metric found under
            // neither stays empty.
            if (it == metrics->end() && row.altKey)
                it = metrics->find(row.altKey);
            if (it == metrics->end() || !it->is_object())
                continue;
            if (const auto v = P75(*it))
                r.metrics[static_cast<size_t>(row.metric)] =
                    CruxValue{*v, RateMetric(row.metric, *v)};
        }
    }
    const auto period = record->find("collectionPeriod");
    if (period != record->end() && period->is_object()) {
        // contains is checked first because the const operator[] of nlohmann::json must not be
        // used with a missing key.
        if (period->contains("firstDate"))
            r.firstDate = DateOf((*period)["firstDate"]);
        if (period->contains("lastDate"))
            r.lastDate = DateOf((*period)["lastDate"]);
    }
    bool any = false;
    for (const auto &m : r.metrics)
        any = any || m.has_value();
    // A record whose metrics were all missing or unreadable is NoData, the same as a 404.
    r.state = any ? CruxState::Ok : CruxState::NoData;
    return r;
}

CruxRecord QueryCrux(const std::string &origin, FormFactor formFactor, const std::string &apiKey,
                     std::stop_token stop) {
    CruxRecord r;
    r.origin = origin;
    r.formFactor = formFactor;
    // Without a key, no request is sent.
    if (apiKey.empty()) {
        r.state = CruxState::NoKey;
        r.why = "no API key is set";
        return r;
    }
    nlohmann::json q;
    q["origin"] = origin;
    q["formFactor"] = formFactor == FormFactor::Phone ? "PHONE" : "DESKTOP";
    HttpRequest req;
    // The key is escaped because it travels in the query string.
    req.url = Endpoint("crux") + "/v1/records:queryRecord?key=" + UrlEscape(apiKey);
    req.post = true;
    req.postBody = q.dump();
    req.headers = {"Content-Type: application/json"};
    req.totalTimeoutMs = 30000;
    req.maxBody = 1024 * 1024;
    req.stop = stop;
    const HttpResult res = HttpGet(req);
    r.status = res.status;
    if (!res.ok) {
        // A transport failure keeps the state at Failed, with the transport's error as the reason.
        r.why = res.error;
        return r;
    }
    switch (res.status) {
    case 200:
        break;
    case 404:
        r.state = CruxState::NoData;
        return r;
    case 400:
    case 401:
    case 403:
        // A key that is missing, wrong or not enabled for this API.
        r.state = CruxState::BadKey;
        r.why = Format("the API key was refused (HTTP %ld)", res.status);
        return r;
    case 429:
        r.state = CruxState::RateLimited;
        r.why = "too many queries (HTTP 429)";
        return r;
    default:
        r.why = Format("HTTP status %ld", res.status);
        return r;
    }
    CruxRecord parsed = ParseCruxAnswer(res.body);
    // ParseCruxAnswer does not know the query, so the origin, form factor and status are copied
    // onto its record.
    parsed.origin = origin;
    parsed.formFactor = formFactor;
    parsed.status = res.status;
    return parsed;
}

std::string CruxLine(const CruxRecord &r) {
    if (r.state == CruxState::NoData)
        return "数据不足";
    // NoKey, BadKey, RateLimited and Failed all give an empty line.
    if (r.state != CruxState::Ok)
        return {};
    std::string line;
    for (const MetricRow &row : kMetrics) {
        const auto &v = r.metrics[static_cast<size_t>(row.metric)];
        // The three Core Web Vitals; FCP and TTFB go to the tip.
        if (!v || row.metric == CruxMetric::Fcp || row.metric == CruxMetric::Ttfb)
            continue;
        if (!line.empty())
            line += ' ';
        // Entries are joined by single spaces and absent metrics are skipped, so a record with
        // only CLS gives "CLS 0.05 良好".
        line += Format("%s %s %s", row.label, MetricTextOf(row.metric, v->p75).c_str(),
                       SpeedRatingText(v->rating));
    }
    return line;
}

} // namespace norvex

namespace norvex {

const char *CruxMetricLabel(CruxMetric m) {
    return kMetrics[static_cast<size_t>(m)].label;
}

std::string CruxMetricText(CruxMetric m, double p75) {
    return MetricTextOf(m, p75);
}

std::string CruxTip(const CruxRecord &phone, const CruxRecord &desktop) {
    std::string tip;
    // Phone comes first and desktop second, one line each. The label comes from each record's
    // formFactor, not its position in the list.
    for (const CruxRecord *r : {&phone, &desktop}) {
        tip += r->formFactor == FormFactor::Phone ? "手机：" : "电脑：";
        if (r->state == CruxState::NoData) {
            tip += "数据不足\n";
            continue;
        }
        if (r->state != CruxState::Ok) {
            tip += "未取得\n";
            continue;
        }
        for (const MetricRow &row : kMetrics) {
            const auto &v = r->metrics[static_cast<size_t>(row.metric)];
            if (v)
                tip += Format("%s %s（%s） ", row.label, MetricTextOf(row.metric, v->p75).c_str(),
                              SpeedRatingText(v->rating));
        }
        // The period is shown only when firstDate parsed, and lastDate may still be empty then.
        if (!r->firstDate.empty())
            tip += Format("[%s 至 %s]", r->firstDate.c_str(), r->lastDate.c_str());
        tip += "\n";
    }
    if (!tip.empty())
        tip.pop_back();
    return tip;
}

} // namespace norvex
