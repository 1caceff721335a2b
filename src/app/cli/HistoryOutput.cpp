#include "app/cli/HistoryOutput.h"

#include "app/cli/Cli.h"
#include "history/HistoryCsv.h"
#include "platform/Codepage.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>

namespace norvex::cli {
namespace {

std::string PlainText(const Cell &c) {
    switch (c.kind) {
    case Cell::Text:
        return Cp936ToUtf8(c.text);
    case Cell::Utf8Text:
        return c.text;
    case Cell::Int:
        return std::to_string(c.i);
    case Cell::Real:
        return Format("%.2f", c.d);
    case Cell::Bool:
        return c.i ? "1" : "0";
    default:
        return {};
    }
}

nlohmann::ordered_json JsonValue(const Cell &c) {
    switch (c.kind) {
    case Cell::Text:
        return Cp936ToUtf8(c.text);
    case Cell::Utf8Text:
        return c.text;
    case Cell::Int:
        return c.i;
    case Cell::Real:
        return c.d;
    case Cell::Bool:
        return c.i != 0;
    default:
        return nullptr;
    }
}

// Texts in the history came from outside (registries, servers, the settings file): in
// the text form their control characters are shown, in JSON they are escaped, and CSV
// keeps its bytes except on a terminal.
void Out(const std::string &utf8) {
    WriteUtf8(utf8);
}

} // namespace

RowPrinter::RowPrinter(RowFormat format, std::vector<std::string> columns)
    : format_(format), columns_(std::move(columns)) {
    if (format_ == RowFormat::Csv) {
        std::string line;
        for (size_t i = 0; i < columns_.size(); ++i)
            line += (i ? "," : "") + columns_[i];
        Out(line + "\r\n");
    } else if (format_ == RowFormat::Json) {
        Out("[");
    }
}

void RowPrinter::Row(const std::vector<Cell> &cells) {
    std::string line;
    switch (format_) {
    case RowFormat::Text:
        // Blank-separated; the first column (the time) has a fixed width already.
        // Separator and value are appended one by one: GCC 12 at -O2 reports a false
        // -Wrestrict for a literal + std::string temporary (GCC bug 105329).
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i)
                line += "  ";
            line += cells[i].kind == Cell::Null ? std::string("-") : PlainText(cells[i]);
        }
        WriteShown(line);
        std::fputc('\n', stdout);
        ++rows_;
        return;
    case RowFormat::Csv:
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i)
                line += ',';
            bool text = cells[i].kind == Cell::Text || cells[i].kind == Cell::Utf8Text;
            line += text ? CsvField(PlainText(cells[i])) : PlainText(cells[i]);
        }
        line += "\r\n";
        break;
    case RowFormat::Json: {
        nlohmann::ordered_json obj = nlohmann::ordered_json::object();
        for (size_t i = 0; i < cells.size() && i < columns_.size(); ++i)
            obj[columns_[i]] = JsonValue(cells[i]);
        line = (rows_ ? ",\n" : "\n") + Json::JsonText(obj);
        break;
    }
    }
    Out(line);
    ++rows_;
}

size_t RowPrinter::Finish() {
    if (format_ == RowFormat::Json)
        Out(rows_ ? "\n]\n" : "]\n");
    std::fflush(stdout);
    return rows_;
}

std::string IsoTime(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return Format("%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string IsoDay(int64_t day) {
    return IsoTime(day * 86400).substr(0, 10);
}

std::optional<int64_t> ParseIsoTime(std::string_view s, bool endOfDay) {
    if (!s.empty() && (s.back() == 'Z' || s.back() == 'z'))
        s.remove_suffix(1);
    auto num = [&](size_t at, size_t len, int lo, int hi) -> std::optional<int> {
        if (at + len > s.size())
            return std::nullopt;
        int v = 0;
        for (size_t i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        if (v < lo || v > hi)
            return std::nullopt;
        return v;
    };
    auto y = num(0, 4, 1970, 9999), mo = num(5, 2, 1, 12), d = num(8, 2, 1, 31);
    if (s.size() < 10 || !y || !mo || !d || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = *y - 1900;
    tm.tm_mon = *mo - 1;
    tm.tm_mday = *d;
    bool dateOnly = s.size() == 10;
    if (!dateOnly) {
        if (s[10] != 'T' && s[10] != 't' && s[10] != ' ')
            return std::nullopt;
        auto h = num(11, 2, 0, 23), mi = num(14, 2, 0, 59);
        if (!h || !mi || s.size() < 16 || s[13] != ':')
            return std::nullopt;
        tm.tm_hour = *h;
        tm.tm_min = *mi;
        if (s.size() == 19 && s[16] == ':') {
            auto sec = num(17, 2, 0, 60);
            if (!sec)
                return std::nullopt;
            tm.tm_sec = *sec;
        } else if (s.size() != 16) {
            return std::nullopt;
        }
    }
    std::time_t t = timegm(&tm);
    // timegm normalises 2024-02-31 to March: such a date is refused.
    std::tm back{};
    gmtime_r(&t, &back);
    if (back.tm_mday != *d || back.tm_mon != *mo - 1)
        return std::nullopt;
    return static_cast<int64_t>(t) + (dateOnly && endOfDay ? 86400 : 0);
}

} // namespace norvex::cli
