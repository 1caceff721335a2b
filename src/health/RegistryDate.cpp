#include "health/RegistryDate.h"
#include "platform/Ascii.h"

#include <cctype>
#include <string>

namespace norvex {
namespace {

// Pattern letters: Y four-digit year, M month number (1-2 digits), D day (1-2 digits),
// C eight digits YYYYMMDD, N month name, T a time hh:mm[:ss[.fff]], Z a zone word
// (letters), ' ' one or more blanks, '?' an optional blank run.  Any other character
// stands for itself.  The first pattern that matches wins.
struct DateFormat {
    const char8_t *pattern; // UTF-8 whatever the narrow character set
    bool numericDayMonth;   // D and M both numbers: which comes first is the registry's choice
};

constexpr DateFormat kFormats[] = {
    {u8"Y-M-D", false},       // 2028-09-14, 2028-09-14T04:00:00Z, 2028-09-14 12:00:00+03
    {u8"Y/M/D", false},       // 2028/09/14
    {u8"Y.?M.?D", false},     // 2028.09.14, 2028. 09. 14.
    {u8"Y年?M月?D日", false}, // 2028年09月14日
    {u8"Y년?M월?D일", false}, // 2028년 09월 14일
    {u8"Y-N-D", false},       // 2028-Sep-14
    {u8"Y/N/D", false},       // 2028/Sep/14
    {u8"C", false},           // 20280914
    {u8"D.?M.?Y", false},     // 14.09.2028, 14.9.2028
    {u8"D-M-Y", true},        // 14-09-2028 (and, from some, 09-14-2028)
    {u8"D-N-Y", false},       // 15-Sep-2028
    {u8"D N Y", false},       // 14 Sep 2028, 14 September 2028
    {u8"D N, Y", false},      // 14 September, 2028
    {u8"D of N Y", false},    // 14th of September 2028
    {u8"D/N/Y", false},       // 14/Sep/2028
    {u8"N D, Y", false},      // September 14, 2028
    {u8"N D Y", false},       // Sep 14 2028
    {u8"N-D-Y", false},       // Sep-14-2028
    {u8"N D T Z Y", false},   // Sep 14 04:00:00 GMT 2028 (after a weekday)
    {u8"N D T Y", false},     // Sep 14 04:00:00 2028
    {u8"D/M/Y", true},        // 14/09/2028 or 09/14/2028
};

// Month names: English, then the ones some registries write in their own language.
struct MonthName {
    const char8_t *name; // lower case
    int month;
};
constexpr MonthName kMonths[] = {
    {u8"january", 1},
    {u8"february", 2},
    {u8"march", 3},
    {u8"april", 4},
    {u8"may", 5},
    {u8"june", 6},
    {u8"july", 7},
    {u8"august", 8},
    {u8"september", 9},
    {u8"october", 10},
    {u8"november", 11},
    {u8"december", 12},
    {u8"sept", 9},
    {u8"jan", 1},
    {u8"feb", 2},
    {u8"mar", 3},
    {u8"apr", 4},
    {u8"jun", 6},
    {u8"jul", 7},
    {u8"aug", 8},
    {u8"sep", 9},
    {u8"oct", 10},
    {u8"nov", 11},
    {u8"dec", 12},
    // French, German, Spanish, Portuguese, Italian, Dutch forms that differ.
    {u8"janvier", 1},
    {u8"février", 2},
    {u8"mars", 3},
    {u8"avril", 4},
    {u8"mai", 5},
    {u8"juin", 6},
    {u8"juillet", 7},
    {u8"août", 8},
    {u8"septembre", 9},
    {u8"octobre", 10},
    {u8"novembre", 11},
    {u8"décembre", 12},
    {u8"januar", 1},
    {u8"februar", 2},
    {u8"märz", 3},
    {u8"juni", 6},
    {u8"juli", 7},
    {u8"oktober", 10},
    {u8"dezember", 12},
    {u8"enero", 1},
    {u8"febrero", 2},
    {u8"marzo", 3},
    {u8"abril", 4},
    {u8"mayo", 5},
    {u8"junio", 6},
    {u8"julio", 7},
    {u8"agosto", 8},
    {u8"septiembre", 9},
    {u8"setiembre", 9},
    {u8"octubre", 10},
    {u8"noviembre", 11},
    {u8"diciembre", 12},
    {u8"janeiro", 1},
    {u8"fevereiro", 2},
    {u8"março", 3},
    {u8"maio", 5},
    {u8"junho", 6},
    {u8"julho", 7},
    {u8"setembro", 9},
    {u8"outubro", 10},
    {u8"novembro", 11},
    {u8"dezembro", 12},
    {u8"gennaio", 1},
    {u8"febbraio", 2},
    {u8"aprile", 4},
    {u8"maggio", 5},
    {u8"giugno", 6},
    {u8"luglio", 7},
    {u8"settembre", 9},
    {u8"ottobre", 10},
    {u8"dicembre", 12},
    {u8"januari", 1},
    {u8"februari", 2},
    {u8"maart", 3},
    {u8"mei", 5},
    {u8"augustus", 8},
    {u8"okt", 10},
    {u8"dez", 12},
    {u8"dic", 12},
    {u8"ene", 1},
    {u8"abr", 4},
    {u8"ago", 8},
    {u8"set", 9},
    {u8"out", 10},
    {u8"mrt", 3},
    {u8"mär", 3},
    {u8"maj", 5},
    // French, Italian and Portuguese abbreviations ("2 janv. 2027", "02-gen-2027").
    {u8"janv", 1},
    {u8"févr", 2},
    {u8"fevr", 2},
    {u8"avr", 4},
    {u8"juil", 7},
    {u8"déc", 12},
    {u8"gen", 1},
    {u8"mag", 5},
    {u8"giu", 6},
    {u8"lug", 7},
    {u8"ott", 10},
    {u8"fev", 2},
    // Russian and Ukrainian, in the form a date is written in ("12 марта 2027").
    {u8"января", 1},
    {u8"февраля", 2},
    {u8"марта", 3},
    {u8"апреля", 4},
    {u8"мая", 5},
    {u8"июня", 6},
    {u8"июля", 7},
    {u8"августа", 8},
    {u8"сентября", 9},
    {u8"октября", 10},
    {u8"ноября", 11},
    {u8"декабря", 12},
    {u8"січня", 1},
    {u8"лютого", 2},
    {u8"березня", 3},
    {u8"квітня", 4},
    {u8"травня", 5},
    {u8"червня", 6},
    {u8"липня", 7},
    {u8"серпня", 8},
    {u8"вересня", 9},
    {u8"жовтня", 10},
    {u8"листопада", 11},
    {u8"грудня", 12},
};

// Leading words that only name the weekday or say "on".
constexpr const char *kSkipWords[] = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "mon", "tue",
    "tues",   "wed",     "thu",       "thur",     "thurs",  "fri",      "sat",    "sun", "on",
};

// All-numeric dates with the year last: registries known to write day first or month
// first (AFNIC's suffixes other than .fr share its server and layout).
struct OrderRow {
    const char *suffix;
    DayOrder order;
};
constexpr OrderRow kOrders[] = {
    {".pt", DayOrder::DayFirst}, {".br", DayOrder::DayFirst}, {".ve", DayOrder::DayFirst},
    {".ec", DayOrder::DayFirst}, {".uy", DayOrder::DayFirst}, {".py", DayOrder::DayFirst},
    {".it", DayOrder::DayFirst}, {".fr", DayOrder::DayFirst}, {".es", DayOrder::DayFirst},
    {".ae", DayOrder::DayFirst}, {".om", DayOrder::DayFirst}, {".tn", DayOrder::DayFirst},
    {".dz", DayOrder::DayFirst}, {".ma", DayOrder::DayFirst}, {".gr", DayOrder::DayFirst},
    {".hk", DayOrder::DayFirst}, {".il", DayOrder::DayFirst}, {".ps", DayOrder::DayFirst},
    {".mo", DayOrder::DayFirst}, {".in", DayOrder::DayFirst}, {".ph", DayOrder::MonthFirst},
    {".re", DayOrder::DayFirst}, {".pm", DayOrder::DayFirst}, {".tf", DayOrder::DayFirst},
    {".wf", DayOrder::DayFirst}, {".yt", DayOrder::DayFirst}, {".lu", DayOrder::DayFirst},
};

bool IsAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Reads 1..max digits; exact: exactly max.
bool Digits(std::string_view s, size_t &pos, size_t max, bool exact, int &out) {
    size_t start = pos;
    int v = 0;
    while (pos < s.size() && pos - start < max && IsAsciiDigit(s[pos]))
        v = v * 10 + (s[pos++] - '0');
    size_t n = pos - start;
    if (n == 0 || (exact && n != max) || (pos < s.size() && IsAsciiDigit(s[pos]))) {
        pos = start;
        return false;
    }
    out = v;
    return true;
}

bool MonthWord(std::string_view s, size_t &pos, int &month) {
    size_t end = pos;
    while (end < s.size() && IsAlpha(static_cast<unsigned char>(s[end])))
        ++end;
    if (end == pos)
        return false;
    std::string word;
    for (size_t i = pos; i < end; ++i)
        word += AsciiLower(s[i]);
    for (const MonthName &m : kMonths) {
        if (word == reinterpret_cast<const char *>(m.name)) {
            month = m.month;
            pos = end;
            if (pos < s.size() && s[pos] == '.') // "Sept." and "sept." abbreviations
                ++pos;
            return true;
        }
    }
    return false;
}

bool Time(std::string_view s, size_t &pos) {
    size_t p = pos;
    int v;
    if (!Digits(s, p, 2, false, v) || p >= s.size() || s[p] != ':')
        return false;
    ++p;
    if (!Digits(s, p, 2, true, v))
        return false;
    while (p < s.size() && (IsAsciiDigit(s[p]) || s[p] == ':' || s[p] == '.'))
        ++p;
    pos = p;
    return true;
}

// "1st", "2nd", "3rd", "14th": the letters after a day number.
void SkipOrdinal(std::string_view s, size_t &pos) {
    if (pos + 2 > s.size())
        return;
    std::string two{AsciiLower(s[pos]), AsciiLower(s[pos + 1])};
    if ((two == "st" || two == "nd" || two == "rd" || two == "th") &&
        (pos + 2 == s.size() || !IsAlpha(static_cast<unsigned char>(s[pos + 2]))))
        pos += 2;
}

struct Parts {
    int y = 0, m = 0, d = 0, first = 0, second = 0;
};

// Matches `pattern` at the start of `s`.
bool Match(std::string_view s, std::string_view pattern, Parts &out) {
    size_t pos = 0;
    int numbers = 0;
    for (size_t k = 0; k < pattern.size(); ++k) {
        char p = pattern[k];
        switch (p) {
        case 'Y':
            if (!Digits(s, pos, 4, true, out.y))
                return false;
            break;
        case 'M':
        case 'D': {
            int v;
            if (!Digits(s, pos, 2, false, v))
                return false;
            (p == 'M' ? out.m : out.d) = v;
            (numbers++ == 0 ? out.first : out.second) = v;
            if (p == 'D')
                SkipOrdinal(s, pos);
            break;
        }
        case 'C': {
            int v;
            if (!Digits(s, pos, 8, true, v))
                return false;
            out.y = v / 10000;
            out.m = v / 100 % 100;
            out.d = v % 100;
            break;
        }
        case 'N':
            if (!MonthWord(s, pos, out.m))
                return false;
            break;
        case 'T':
            if (!Time(s, pos))
                return false;
            break;
        case 'Z': {
            size_t start = pos;
            while (pos < s.size() && IsAlpha(static_cast<unsigned char>(s[pos])))
                ++pos;
            if (pos == start)
                return false;
            break;
        }
        case ' ':
            if (pos >= s.size() || !IsBlank(s[pos]))
                return false;
            while (pos < s.size() && IsBlank(s[pos]))
                ++pos;
            break;
        case '?':
            while (pos < s.size() && IsBlank(s[pos]))
                ++pos;
            break;
        default: {
            // Literal; a multi-byte UTF-8 character in the pattern is compared whole.
            size_t len = 1;
            auto c = static_cast<unsigned char>(p);
            if (c >= 0xF0)
                len = 4;
            else if (c >= 0xE0)
                len = 3;
            else if (c >= 0xC0)
                len = 2;
            if (s.substr(pos, len) != pattern.substr(k, len))
                return false;
            pos += len;
            k += len - 1;
        }
        }
    }
    // The date must end here: a digit glued on means another format.
    return pos >= s.size() || !IsAsciiDigit(s[pos]);
}

std::string_view SkipLeadingWords(std::string_view s) {
    for (;;) {
        while (!s.empty() && (IsBlank(s.front()) || s.front() == ','))
            s.remove_prefix(1);
        size_t end = 0;
        while (end < s.size() && IsAlpha(static_cast<unsigned char>(s[end])))
            ++end;
        if (end == 0)
            return s;
        std::string word;
        for (size_t i = 0; i < end; ++i)
            word += AsciiLower(s[i]);
        bool skip = false;
        for (const char *w : kSkipWords)
            skip = skip || word == w;
        if (!skip)
            return s;
        s.remove_prefix(end);
        if (!s.empty() && s.front() == '.')
            s.remove_prefix(1);
    }
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (AsciiLower(s[s.size() - suffix.size() + i]) != suffix[i])
            return false;
    return true;
}

} // namespace

DayOrder DayOrderFor(std::string_view domain) {
    while (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1);
    for (const OrderRow &r : kOrders)
        if (EndsWithNoCase(domain, r.suffix))
            return r.order;
    return DayOrder::Unknown;
}

DayOrder DayOrderFromNote(std::string_view note) {
    // Three runs of one letter each, apart: four letters (or y, a) are the year, one or
    // two d, j, t or g the day, m the month.  A note with the year first says nothing
    // about slashed dates, and words such as "GMT" are no note.
    enum Part { Day, Month, Year };
    Part parts[3];
    int runs = 0;
    size_t i = 0;
    while (i < note.size()) {
        char c = AsciiLower(note[i]);
        size_t n = 0;
        while (i + n < note.size() && AsciiLower(note[i + n]) == c)
            ++n;
        Part part;
        if (n == 4 || ((c == 'y' || c == 'a') && n <= 2))
            part = Year;
        else if (n <= 2 && c == 'm')
            part = Month;
        else if (n <= 2 && (c == 'd' || c == 'j' || c == 't' || c == 'g'))
            part = Day;
        else
            return DayOrder::Unknown;
        if (runs == 3)
            return DayOrder::Unknown;
        parts[runs++] = part;
        i += n;
        if (i < note.size()) {
            char sep = note[i];
            if (sep != '/' && sep != '.' && sep != '-' && sep != ' ')
                return DayOrder::Unknown;
            ++i;
        }
    }
    if (runs != 3 || parts[2] != Year)
        return DayOrder::Unknown;
    if (parts[0] == Day && parts[1] == Month)
        return DayOrder::DayFirst;
    if (parts[0] == Month && parts[1] == Day)
        return DayOrder::MonthFirst;
    return DayOrder::Unknown;
}

std::optional<CivilDate> ParseRegistryDate(std::string_view value, DayOrder order) {
    std::string_view s = SkipLeadingWords(value);
    for (const DateFormat &f : kFormats) {
        Parts p;
        if (!Match(s, reinterpret_cast<const char *>(f.pattern), p))
            continue;
        CivilDate d{p.y, p.m, p.d};
        if (f.numericDayMonth) {
            DayOrder o = order;
            if (o == DayOrder::Unknown) {
                if (p.first == p.second)
                    o = DayOrder::DayFirst;
                else if (p.first > 12 && p.second <= 12)
                    o = DayOrder::DayFirst;
                else if (p.second > 12 && p.first <= 12)
                    o = DayOrder::MonthFirst;
                else
                    return std::nullopt;
            }
            d.day = o == DayOrder::DayFirst ? p.first : p.second;
            d.month = o == DayOrder::DayFirst ? p.second : p.first;
        }
        if (!d.Valid())
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

} // namespace norvex
