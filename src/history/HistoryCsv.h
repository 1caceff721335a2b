#pragma once
// Raw history rows as CSV (RFC 4180, UTF-8, a header line, ISO 8601 times in UTC): the
// same columns as `norvex-cli history seo|ping|health --csv`, for the window's export.
#include "history/HistoryQuery.h"

#include <ostream>
#include <string>
#include <string_view>

namespace norvex {

// One CSV cell from UTF-8 text: as it is, or in double quotes (inner quotes doubled) when
// it holds a comma, a quote or a line break; text starting with = + - @, a tab or a CR
// gets a leading ' so that a spreadsheet does not run it as a formula.  For text cells
// only (numbers are written as they are).  The command line's --csv uses it too.
std::string CsvField(std::string_view utf8);

// Returns the number of rows written (without the header).
size_t WriteSeoCsv(const HistoryStore &store, const SeoSelection &sel, std::ostream &out);
size_t WritePingCsv(const HistoryStore &store, const std::string &host, const TimeRange &range,
                    std::ostream &out);
// The site-health checks of `site` (as the site watch names it).
size_t WriteHealthCsv(const HistoryStore &store, const std::string &site, const TimeRange &range,
                      std::ostream &out);

} // namespace norvex
