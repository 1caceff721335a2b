/*
 * Converts the services' date texts to Unix day numbers and back, and gives today's UTC day. Both
 * parsers return nothing rather than guess when the text is out of shape.
 */
#include "webmaster/WebmasterDays.h"

#include "core/Observation.h"
#include "platform/Text.h"

#include <charconv>
#include <chrono>

namespace norvex {
namespace {

constexpr int64_t kMsPerDay = 86400000;

// Division that rounds toward minus infinity for a positive b, so instants before 1970 fall on the
// day before. For -1 ms, (1 + 86400000 - 1) / 86400000 = 1, negated to day -1, where plain
// division gives 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool Digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::optional<int64_t> DayOfJsonDate(std::string_view text) {
    constexpr std::string_view head = "/Date(", tail = ")/";
    if (text.size() < head.size() + tail.size() + 1 || text.substr(0, head.size()) != head ||
        text.substr(text.size() - tail.size()) != tail)
        return std::nullopt;
    std::string_view inner = text.substr(head.size(), text.size() - head.size() - tail.size());
    // A leading minus belongs to the milliseconds, so the search for an offset sign starts after
    // it. The size check above makes inner at least one character long.
    size_t start = inner[0] == '-' ? 1 : 0;
    size_t sign = inner.find_first_of("+-", start);
    std::string_view ms = inner.substr(0, sign);
    int64_t millis = 0;
    auto [end, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), millis);
    if (ec != std::errc() || end != ms.data() + ms.size() || ms.size() > 16)
        return std::nullopt;
    int64_t offsetMs = 0;
    if (sign != std::string_view::npos) {
        std::string_view off = inner.substr(sign + 1);
        if (off.size() != 4 || !Digits(off))
            return std::nullopt;
        int hh = (off[0] - '0') * 10 + (off[1] - '0');
        int mm = (off[2] - '0') * 10 + (off[3] - '0');
        if (hh > 14 || mm > 59)
            return std::nullopt;
        // The offset is added to turn the instant into local time before the day is taken.
        // 1316156400000 with -0700 becomes 1316156400000 - 25200000 = 1316131200000, which is
        // exactly day 15233.
        offsetMs = (hh * 60 + mm) * 60000LL * (inner[sign] == '-' ? -1 : 1);
    }
    return FloorDiv(millis + offsetMs, kMsPerDay);
}

std::optional<int64_t> DayOfIso(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text.substr(0, 4)) ||
        !Digits(text.substr(5, 2)) || !Digits(text.substr(8, 2)))
        return std::nullopt;
    int y = std::stoi(std::string(text.substr(0, 4)));
    unsigned m = static_cast<unsigned>(std::stoi(std::string(text.substr(5, 2))));
    unsigned d = static_cast<unsigned>(std::stoi(std::string(text.substr(8, 2))));
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                    std::chrono::day(d)};
    // Rejects text that is well formed but not a real date, such as a 13th month or a 30th of
    // February.
    if (!ymd.ok())
        return std::nullopt;
    return std::chrono::sys_days(ymd).time_since_epoch().count();
}

std::string IsoOfDay(int64_t day) {
    std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(day))};
    return Format("%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

int64_t TodayUtc() {
    return FloorDiv(UtcNowSeconds(), 86400);
}

} // namespace norvex
