#pragma once
// Recovery of a damaged history file: the rows that can still be read are copied into
// a new file, table by table, stepping over the pages that cannot be read.
#include <cstdint>
#include <string>

namespace norvex {

class SqliteDb;

struct SalvageResult {
    bool opened = false; // the damaged file's schema could be read
    int64_t rows = 0;    // rows copied
};

// Copies from the file at `damagedPath` (opened read-only, never changed) into `into`
// every row of each table both have with the same columns.  Never throws.
SalvageResult SalvageHistory(const std::string &damagedPath, const SqliteDb &into);

} // namespace norvex
