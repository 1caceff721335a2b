/*
 * Writes raw history rows as CSV by walking the ForEach queries: a fixed header, then one
 * CRLF-terminated line per observation, with each writer returning how many it wrote. SEO and ping
 * text arrives in code page 936 and is converted to UTF-8 through Field, while health text goes
 * straight to CsvField. Times are epoch seconds printed as ISO 8601 in UTC, and absent numbers
 * become empty cells.
 */
#include "history/HistoryCsv.h"

#include "platform/Codepage.h"
#include "platform/Text.h"

#include <ctime>

namespace norvex {
namespace {

// A cell from code page 936 text.
std::string Field(std::string_view cp936) {
    // Converts to UTF-8 first, so quoting and formula guarding work on the text as it will be
    // written.
    return CsvField(Cp936ToUtf8(cp936));
}

std::string Iso(int64_t t) {
    // Epoch seconds in UTC: 86400 gives 1970-01-02T00:00:00Z.
    time_t s = static_cast<time_t>(t);
    tm parts{};
    gmtime_r(&s, &parts);
    return Format("%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// A count or time that is never negative; negative means none.
std::string Ms(long v) {
    // The -1 that ForEachPing and HealthRow store for a NULL column becomes an empty cell.
    return v >= 0 ? std::to_string(v) : std::string();
}

} // namespace

std::string CsvField(std::string_view utf8) {
    // A spreadsheet reads a cell that starts like a formula as one (=HYPERLINK(...),
    // -2+3+cmd|...): a leading apostrophe keeps it text.
    std::string text;
    // Only the first character is checked. The apostrophe is added before quoting, so it ends up
    // inside any quotes.
    if (!utf8.empty() && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos)
        text = "'";
    text += utf8;
    // Quotes are added only when needed; for example, a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

size_t WriteSeoCsv(const HistoryStore &store, const SeoSelection &sel, std::ostream &out) {
    size_t rows = 0;
    out << "time,site,engine,kind,ok,count,text,source\r\n";
    ForEachSeo(store, sel, [&](const SeoObservation &o, std::optional<int64_t> value) {
        // A nonzero kind is written as backlinks and 0 as inclusion. The count is empty when the
        // row has no value, and the text is written only for successful rows.
        out << Iso(o.time) << ',' << Field(o.site) << ',' << Field(o.engine) << ','
            << (o.kind ? "backlinks" : "inclusion") << ',' << (o.ok ? '1' : '0') << ','
            << (value ? std::to_string(*value) : std::string()) << ','
            << (o.ok ? Field(o.text) : std::string()) << ',' << Field(o.source) << "\r\n";
        ++rows;
    });
    return rows;
}

size_t WritePingCsv(const HistoryStore &store, const std::string &host, const TimeRange &range,
                    std::ostream &out) {
    size_t rows = 0;
    out << "time,host,address,ok,sent,received,min,avg,max,source\r\n";
    ForEachPing(store, host, range, [&](const PingObservation &o) {
        out << Iso(o.time) << ',' << Field(o.host) << ',' << Field(o.address) << ','
            << (o.ok ? '1' : '0') << ',' << o.sent << ',' << o.received << ',' << Ms(o.rttMin)
            << ',' << Ms(o.rttAvg) << ',' << Ms(o.rttMax) << ',' << Field(o.source) << "\r\n";
        ++rows;
    });
    return rows;
}

size_t WriteHealthCsv(const HistoryStore &store, const std::string &site, const TimeRange &range,
                      std::ostream &out) {
    size_t rows = 0;
    out << "time,site,check,level,state,status,first_byte_ms,total_ms,days_left,detail,source\r\n";
    ForEachHealth(store, site, range, [&](const HealthObservation &o) {
        // Health text columns are written without conversion from code page 936, matching
        // HealthRow, which reads them without ProgramText.
        out << Iso(o.time) << ',' << Field(o.site) << ',' << CsvField(o.check) << ','
            << HealthLevelName(o.level) << ',' << CsvField(o.state) << ',' << Ms(o.status) << ','
            << Ms(o.firstByteMs) << ',' << Ms(o.totalMs) << ','
            << (o.hasDays ? std::to_string(o.daysLeft) : std::string()) << ',' << CsvField(o.detail)
            << ',' << CsvField(o.source) << "\r\n";
        ++rows;
    });
    return rows;
}

} // namespace norvex
