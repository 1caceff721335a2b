/*
 * Asks each source in turn, drops unconfigured ones, and records every other report's observations
 * before keeping it. A stop request ends the loop between sources and returns the reports gathered
 * so far.
 */
#include "webmaster/WebmasterFetch.h"

namespace norvex {

std::vector<WebmasterReport>
FetchWebmaster(const std::vector<std::unique_ptr<WebmasterSource>> &sources,
               const WebmasterQuery &q) {
    std::vector<WebmasterReport> out;
    for (const auto &source : sources) {
        if (q.stop.stop_requested())
            break;
        WebmasterReport r = source->Fetch(q);
        if (r.outcome == WebmasterOutcome::NotConfigured)
            continue;
        RecordObservations(r.observations);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace norvex
