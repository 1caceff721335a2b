#pragma once
// Dates as registries write them, read by one table of formats.
#include "health/DomainFacts.h"

#include <optional>
#include <string_view>

namespace norvex {

// Which number comes first in an all-numeric date with the year last ("05/09/2028",
// "05-09-2028").  Such a date is read only when the registry's order is known or when
// the numbers leave no doubt (one of them above 12, or both the same); anything else is
// no date rather than a wrong one.
enum class DayOrder { Unknown, DayFirst, MonthFirst };

// The order the registry of `domain` writes slashed dates in (a table by suffix).
DayOrder DayOrderFor(std::string_view domain);

// The order a format note next to a date says ("JJ/MM/AAAA", "DD.MM.YYYY",
// "MM/DD/YYYY", "TT.MM.JJJJ", "GG/MM/AAAA"); Unknown for anything else.
DayOrder DayOrderFromNote(std::string_view note);

// The day a value starts with ("2028-09-14T04:00:00Z", "15-Sep-2028", "2028/09/14",
// "14.09.2028", "20280914", "Sep 14 2028", "2028年9月14日", ...).  Text after the day
// (time, zone, remarks) is ignored; the day is taken as written.  Nothing when the
// value does not start with a date of a known format, names a year outside 1970..2399
// or a day the calendar does not have.  `value` is UTF-8.
std::optional<CivilDate> ParseRegistryDate(std::string_view value,
                                           DayOrder order = DayOrder::Unknown);

} // namespace norvex
