#pragma once
// The fetcher with the search-engine count queries and the stored form of the count
// record.  The counts need the engine table, which lives in this library; the fetching
// itself is CHttpFetch's (web).  Stateless.
#include "web/HttpFetch.h"

#include <array>
#include <string>
#include <vector>

namespace norvex {

struct SeoData;

// Per engine of SeoEngines(): why its count was not obtained ("需要验证码" ...), empty
// when it was.
using SeoFetchReasons = std::array<std::string, 7>;

// The count of an engine a definitions file added (not one of the seven).
struct SeoExtraCount {
    std::string engine;
    bool ok = false;
    std::string count; // as shown; empty when not obtained
    std::string why;   // why not obtained (program text)
};

class CHttpEngin : public CHttpFetch {
public:
    // Fetches one engine page and cuts the count; `count` stays untouched when neither
    // marker is found.  `urlTemplate` is the full request template (SeoRequestTemplate).
    // `limits` bound each engine's fetch.  True when a marker was found.
    static bool GetCount(const char *endMarker, std::string &count, const std::string &urlTemplate,
                         const std::string &site, const char *firstMarker, const char *secondMarker,
                         const FetchLimits &limits = {});
    static bool GetYodaoCount(int link, const std::string &site, std::string &count,
                              const FetchLimits &limits = {});
    static bool GetLiveCount(const std::string &site, std::string &count,
                             const FetchLimits &limits = {});
    // Every engine in record order; link 0 = inclusion, 1 = backlinks.  Each count is
    // bounded as ScrapedCount() says; one that is not a count reads "0".  When given,
    // `obtained` gets bit i set for each engine i of SeoEngines() whose count was
    // obtained (a "0" without its bit is a failed fetch, not a zero).
    static void GetSeoData(int link, const std::string &site, SeoData &data,
                           const FetchLimits &limits = {}, unsigned *obtained = nullptr,
                           SeoFetchReasons *reasons = nullptr);
    // The engines a definitions file added, switched on and with a query of this kind,
    // in the file's order.
    static std::vector<SeoExtraCount> GetExtraCounts(int link, const std::string &site,
                                                     const FetchLimits &limits = {});
    // The "|"-joined stored form, written to / read from the settings file.
    static bool SaveSeoData(const char *section, const char *key, const SeoData &data);
    static void ParseSeoData(const std::string &text, SeoData &data);
};

} // namespace norvex
