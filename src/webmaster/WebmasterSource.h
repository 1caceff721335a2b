#pragma once
// One interface over the search engines' webmaster services: a source is asked about
// one site and answers with observations (figures per metric and day, or failed calls
// with their reasons), plus the top queries and pages where the service has them.
#include "core/Observation.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

// Metric names, as stored and as the command line prints them.
namespace metric {
inline constexpr const char *kIndexedPages = "indexed_pages";
inline constexpr const char *kInboundLinks = "inbound_links";
inline constexpr const char *kClicks = "clicks";
inline constexpr const char *kImpressions = "impressions";
inline constexpr const char *kCtr = "ctr";           // a share, 0..1
inline constexpr const char *kPosition = "position"; // average position, 1 = top
inline constexpr const char *kCrawledPages = "crawled_pages";
inline constexpr const char *kCrawlErrors = "crawl_errors";
inline constexpr const char *kExcludedPages = "excluded_pages";
inline constexpr const char *kSqi = "sqi";
} // namespace metric

struct WebmasterQuery {
    std::string site;  // host, or a URL
    int days = 28;     // how far back daily figures go
    int64_t today = 0; // Unix day; 0 = the current day
    std::string source = source::kWebmaster;
    std::stop_token stop;
};

// One row of a top-queries or top-pages list.
struct WebmasterTopRow {
    std::string key; // the query or page (UTF-8, as the service gave it)
    double clicks = 0, impressions = 0, ctr = 0, position = 0;
};

// Why a source gave nothing at all.
enum class WebmasterOutcome {
    Answered,      // at least one call gave figures
    NotConfigured, // no key or sign-in for it
    Failed,        // every call failed (see the failures)
};

struct WebmasterReport {
    std::string service; // "bing", "google", "yandex"
    WebmasterOutcome outcome = WebmasterOutcome::Failed;
    std::vector<WebmasterObservation> observations; // figures and failed calls
    std::vector<WebmasterTopRow> topQueries, topPages;
    std::string property; // the site as the service names it, when found
};

class WebmasterSource {
public:
    virtual ~WebmasterSource() = default;
    virtual const char *Name() const = 0;
    virtual WebmasterReport Fetch(const WebmasterQuery &q) = 0;
};

} // namespace norvex
