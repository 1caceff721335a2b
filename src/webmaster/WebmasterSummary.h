#pragma once
// A source's figures over the period asked, as the command line and the panel show
// them: the latest indexed pages and inbound links, the clicks and impressions summed,
// the CTR of those sums, the average position weighted by impressions, and the days.
#include "webmaster/WebmasterSource.h"

#include <optional>
#include <string>
#include <vector>

namespace norvex {

struct WebmasterDay {
    int64_t day = 0;
    std::optional<double> clicks, impressions, ctr, position;
};

struct WebmasterSummary {
    std::string service, site;
    bool answered = false;
    std::optional<double> indexedPages, inboundLinks, clicks, impressions, ctr, position;
    std::vector<WebmasterDay> days;    // oldest first, days with clicks or impressions
    std::vector<std::string> failures; // "method: reason" (program text)
};

WebmasterSummary Summarize(const WebmasterReport &report, const std::string &site);

} // namespace norvex
