#pragma once
// Search-engine counts as history observations: a fetch of every engine, and the
// counts kept in the settings file (which become the first observations of a new
// history).
#include "core/Observation.h"
#include "seo/HttpEngin.h"
#include "seo/SeoData.h"

#include <string>
#include <vector>

namespace norvex {

class CInitFile;

// The site as the history keys it: the host of the address, lower-cased (the address
// itself when it has no host).
std::string SeoHistorySite(const std::string &site);

// One observation per engine asked in `mode` (live is not asked for backlinks): the
// count when the engine's bit is in `obtained` (see CHttpEngin::GetSeoData), a
// failure otherwise, with its reason from `reasons` when given.  Time 0 (filled in when
// recorded).
std::vector<SeoObservation> SeoFetchObservations(const std::string &site, int mode,
                                                 const SeoData &data, unsigned obtained,
                                                 const char *source,
                                                 const SeoFetchReasons *reasons = nullptr);
// The same, handed to the process's observation sink and noted in SeoFetchMarks.
void RecordSeoFetch(const std::string &site, int mode, const SeoData &data, unsigned obtained,
                    const char *source, const SeoFetchReasons *reasons = nullptr);

// The counts of added engines: observations under each engine's own name, handed to
// the sink and noted in SeoFetchMarks (which keeps their last count for the table).
void RecordSeoExtra(const std::string &site, int mode, const std::vector<SeoExtraCount> &counts,
                    const char *source);

// The counts of the settings file's sites (sections RESULT and LINKS): one
// observation per stored count that is not "0" (a stored "0" may be a count never
// obtained), source "import".
std::vector<SeoObservation> StoredSeoObservations(const CInitFile &ini);

} // namespace norvex
