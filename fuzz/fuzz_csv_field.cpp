// One CSV cell from arbitrary text: read back by RFC 4180 it is the text itself, with an
// apostrophe in front exactly when the text starts like a spreadsheet formula, and a
// reader never sees a cell start with a formula character.
#include "history/HistoryCsv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The cell's value as a CSV reader takes it; aborts on a cell no reader would take.
std::string ReadBack(const std::string &cell) {
    if (cell.empty() || cell.front() != '"') {
        Check(cell.find_first_of(",\"\r\n") == std::string::npos);
        return cell;
    }
    Check(cell.size() >= 2 && cell.back() == '"');
    std::string out;
    for (size_t i = 1; i + 1 < cell.size(); ++i) {
        if (cell[i] == '"') {
            Check(i + 2 < cell.size() && cell[i + 1] == '"');
            ++i;
        }
        out += cell[i];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string value = ReadBack(norvex::CsvField(text));
    bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    Check(value == (formula ? "'" : "") + std::string(text));
    Check(value.empty() ||
          std::string_view("=+-@\t\r").find(value.front()) == std::string_view::npos);
    return 0;
}
