#include "app/serve/ServePasses.h"

#include "core/InitFile.h"
#include "sitestats/AnalyticsSource.h"
#include "sitestats/TavoFetch.h"

namespace norvex {
namespace {

// The float window's statistics fetch: the account's counters or the analytics
// service's figures, every minute unless the service asks for longer.
ServePass StatsPass() {
    return {"stats",
            [](const SettingsRecord &) {
                return AnalyticsConfigured(ReadAnalyticsConfig(CInitFile()))
                           ? TavoFetchState::kPeriodMs / 1000
                           : 0;
            },
            [](const SettingsRecord &, std::stop_token stop) {
                StatsFetchOutcome r = FetchStatsOnce(CInitFile(), stop);
                return ServePassResult{r.summary, r.nextInMs / 1000};
            }};
}

} // namespace

std::vector<ServePass> ServePasses() {
    return {StatsPass()};
}

} // namespace norvex
