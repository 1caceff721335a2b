#pragma once
// One fetch of the float window's figures from the configured analytics service: today's
// visitors and pageviews go where the window paints its IP and PV counters (section
// TAVO), the visitors online to ANALYTICS Online, and the fetch to the history.
#include "platform/Ini.h"
#include "sitestats/AnalyticsSource.h"

#include <stop_token>

namespace norvex {

class CInitFile;

struct AnalyticsFetchResult {
    AnalyticsFigures figures;
    bool stored = false;
    IniWriteFault writeFault = IniWriteFault::None;
    // When the next fetch may start: the window's minute, or longer for the service's
    // rate limit and a 429's wait.
    int nextInMs = 60000;
};

AnalyticsFetchResult FetchAnalyticsCounters(const AnalyticsConfig &cfg, const CInitFile &ini,
                                            std::stop_token stop = {});

// Whether the float window has a source: the account's WebID (`webId`, as loaded) for
// the account, else a configured service.
bool FloatWindowHasSource(uint32_t webId, const CInitFile &ini);

// The float window's "在线 N", or empty when the source has no such count.
std::string ReadOnlineText(const CInitFile &ini);

// Resets the stored figures to "loading." (a new source or site in the settings).
void ResetAnalyticsCounters(const CInitFile &ini);

} // namespace norvex
