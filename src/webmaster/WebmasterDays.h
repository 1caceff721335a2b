#pragma once
// Days as the webmaster services write them: "/Date(ms)/" and "/Date(ms+hhmm)/" (a JSON
// date of milliseconds since 1970 UTC, with the offset of the place the day belongs to)
// and "YYYY-MM-DD".  Days are Unix days (days since 1970-01-01).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvex {

// The calendar day of a "/Date(...)/" value: with an offset, the day at that offset
// (Bing writes local midnights, "/Date(1316156400000-0700)/" is 2011-09-16); without
// one, the UTC day.  Nothing for any other text.
std::optional<int64_t> DayOfJsonDate(std::string_view text);
// "YYYY-MM-DD" (a real date) as a day.
std::optional<int64_t> DayOfIso(std::string_view text);
std::string IsoOfDay(int64_t day);
// Today's UTC day.
int64_t TodayUtc();

} // namespace norvex
