#pragma once
// norvex-cli history rank|speed|stats SITE [--since D] [--until D] [--daily] [--csv]:
// the kept figures of today's statistics sources for SITE (the daily list's rank, the
// real-user speed per form factor, the analytics service's visitors and pageviews).
#include "app/cli/Cli.h"

namespace norvex::cli {

// args[0] is "rank", "speed" or "stats".
int RunSiteFigureHistory(const Options &opt, const std::vector<std::string> &args);

// Whether `history stats` was given a site (else it lists the statistics counters);
// words from `literalFrom` on followed "--".
bool NamesSite(const std::vector<std::string> &args, size_t literalFrom);

} // namespace norvex::cli
