#pragma once
// Real-user speed of a site's origin from the Chrome UX Report API
// (POST /v1/records:queryRecord?key=KEY, endpoint "crux"): the 75th percentile of each
// Core Web Vital with its rating, per form factor, over the collection period.
#include <array>
#include <optional>
#include <stop_token>
#include <string>

namespace norvex {

enum class FormFactor { Phone, Desktop };
const char *FormFactorName(FormFactor f); // "phone", "desktop"

enum class CruxMetric { Lcp, Inp, Cls, Fcp, Ttfb, Count };
inline constexpr size_t kCruxMetrics = static_cast<size_t>(CruxMetric::Count);

enum class SpeedRating { Good, NeedsImprovement, Poor };
const char *SpeedRatingName(SpeedRating r); // "good", "needs-improvement", "poor"
const char *SpeedRatingText(SpeedRating r); // "良好", "待改进", "差"

struct CruxValue {
    double p75 = 0; // milliseconds, CLS unitless
    SpeedRating rating = SpeedRating::Good;
};

enum class CruxState {
    Ok,
    NoData,      // 404: too little traffic for the report ("数据不足")
    NoKey,       // no API key is set
    BadKey,      // 400/401/403: the key was refused
    RateLimited, // 429
    Failed,      // no answer, another status, an answer that is not the documented JSON
};

struct CruxRecord {
    CruxState state = CruxState::Failed;
    FormFactor formFactor = FormFactor::Phone;
    std::string origin;
    std::array<std::optional<CruxValue>, kCruxMetrics> metrics;
    std::string firstDate, lastDate; // YYYY-MM-DD of the collection period
    long status = 0;
    std::string why;
};

// The rating of a p75 value by the metric's published thresholds.
SpeedRating RateMetric(CruxMetric m, double p75);
// The origin asked about for a typed site: its scheme (https when none) and host.
std::string CruxOrigin(const std::string &site);

// "LCP", "INP", ... and a value as shown ("2.1s", "180ms", "0.05").
const char *CruxMetricLabel(CruxMetric m);
std::string CruxMetricText(CruxMetric m, double p75);

// Reads a 200 answer (exposed for the tests of odd answers).
CruxRecord ParseCruxAnswer(const std::string &body);

CruxRecord QueryCrux(const std::string &origin, FormFactor formFactor, const std::string &apiKey,
                     std::stop_token stop = {});

// The panel's line for one form factor: "LCP 2.1s 良好 INP 180ms 良好 CLS 0.05 良好", or
// "数据不足"; empty when the service gave no answer.
std::string CruxLine(const CruxRecord &r);
// The speed field's tip: every metric of both form factors and the period.
std::string CruxTip(const CruxRecord &phone, const CruxRecord &desktop);

} // namespace norvex
