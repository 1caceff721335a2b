#pragma once
// The rows of `norvex-cli history` in its three forms: aligned text, CSV (RFC 4180,
// UTF-8, a header line) and JSON (one array, one object per line).  Times are ISO 8601
// in UTC.  Cell values are code page 936 and printed as UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex::cli {

enum class RowFormat { Text, Csv, Json };

// One output cell: a text, a number, a truth value or nothing (JSON null, empty CSV).
// Texts are code page 936, except Utf8 ones (the site-health checks' texts).
struct Cell {
    enum Kind { Null, Text, Utf8Text, Int, Real, Bool } kind = Null;
    std::string text;
    int64_t i = 0;
    double d = 0;

    static Cell Of(std::string_view cp936) { return {Text, std::string(cp936), 0, 0}; }
    static Cell Of(int64_t v) { return {Int, {}, v, 0}; }
    static Cell Of(std::optional<int64_t> v) { return v ? Cell{Int, {}, *v, 0} : Cell{}; }
    static Cell Of(std::optional<double> v) { return v ? Cell{Real, {}, 0, *v} : Cell{}; }
    static Cell Flag(bool b) { return {Bool, {}, b, 0}; }
    static Cell Utf8(std::string_view utf8) { return {Utf8Text, std::string(utf8), 0, 0}; }
};

// Prints rows as they come; Finish() closes the JSON array.
class RowPrinter {
public:
    RowPrinter(RowFormat format, std::vector<std::string> columns);
    void Row(const std::vector<Cell> &cells);
    // Returns the number of rows printed.
    size_t Finish();

private:
    RowFormat format_;
    std::vector<std::string> columns_;
    size_t rows_ = 0;
};

// 2024-05-01T08:30:00Z
std::string IsoTime(int64_t unixSeconds);
// 2024-05-01
std::string IsoDay(int64_t unixDay);
// "2024-05-01", "2024-05-01T08:30", "2024-05-01 08:30:15", with an optional "Z": Unix
// seconds, read as UTC.  A date alone is its midnight, or with `endOfDay` the next one.
std::optional<int64_t> ParseIsoTime(std::string_view text, bool endOfDay);

} // namespace norvex::cli
