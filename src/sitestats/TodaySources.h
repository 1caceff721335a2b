#pragma once
// The rank panel's figures from today's sources where the specified rank service gives
// none: the daily list's rank and course for the 综合排名 and 排名趋势 fields and the
// banner, and the real-user speed report for the 访问速度 field and its tip.
#include "sitestats/CruxReport.h"
#include "sitestats/SiteRank.h"

#include <optional>
#include <stop_token>
#include <string>

namespace norvex {

class CAlexa;
struct AlexaReport;

struct TodaySources {
    std::optional<SiteRank> rank;             // asked when the record has no rank
    std::optional<CruxRecord> phone, desktop; // asked when it has no speed
};

// What the record lacks: its rank ("<POPULARITY") and its speed ("<SPEED").
bool RecordHasRank(const CAlexa &record);
bool RecordHasSpeed(const CAlexa &record);

// Asks the list (and its API) and the speed report (with the settings' key) for what
// `record` lacks.  Blocks for the fetches.
TodaySources QueryTodaySources(const std::string &site, const CAlexa &record, int64_t now,
                               std::stop_token stop = {});

// "※网站[%s]在Tranco的综合排名为[%s]——[%s]※" between the blanks of the record's banner.
std::string TrancoBanner(const std::string &site, const SiteRank &rank);

// Puts the answers that came into the report's fields; a source that did not answer
// leaves the record's text.
void ApplyTodaySources(AlexaReport &report, const std::string &site, const TodaySources &t);

} // namespace norvex
