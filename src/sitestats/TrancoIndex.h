#pragma once
// The daily list of the top million registered domains, kept as a sorted index file
// beside the downloaded zip and looked up through a mapping: opening it reads nothing
// but its header, and a lookup touches a bucket, a few records and one name.
//
// Index file: a header, 65537 bucket starts (by the first two bytes of a name), the
// records sorted by name (an 8-byte big-endian prefix, the name's offset and its rank),
// then the names, each ending in a NUL byte.
#include "platform/MappedFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

enum class TrancoListStep {
    Done,
    Open,      // the list file could not be read
    NotZip,    // the list file is not a zip
    Truncated, // the list file is cut short or damaged
    NoList,    // the zip holds no .csv list
    Empty,     // the list holds no usable row
    Write,     // the index could not be written
    BadIndex,  // the index file is missing, damaged or of another format
};

struct TrancoListResult {
    TrancoListStep step = TrancoListStep::Done;
    size_t names = 0;   // names in the index
    size_t skipped = 0; // rows that were not "rank,name"
    int err = 0;        // errno of a failed write
    bool Ok() const { return step == TrancoListStep::Done; }
};

// Lower-cases ASCII and drops one trailing dot: the form the list and the lookups use.
std::string TrancoName(std::string_view name);

// Collects "rank,name" rows (CR LF or LF) and writes them as an index.
class TrancoIndexBuilder {
public:
    // Any piece of the list; rows may span pieces.
    void Add(std::string_view piece);
    size_t Skipped() const { return skipped_; }
    size_t Names() const { return entries_.size(); }
    // Writes the index of a list of day `day` (Unix days) to `out` in pieces; false when
    // `out` refused one.  Duplicate names keep the best rank.
    bool Finish(int64_t day, const std::function<bool(std::string_view)> &out);

private:
    struct Entry {
        uint64_t prefix;
        uint32_t offset;
        uint32_t rank;
    };
    void AddRow(std::string_view row);
    std::string carry_;
    std::string pool_;
    std::vector<Entry> entries_;
    size_t skipped_ = 0;
};

// Reads the zip at `zipPath` (its .csv member) and writes the index to `indexPath`
// (replaced atomically).
TrancoListResult BuildTrancoIndex(const std::string &zipPath, const std::string &indexPath,
                                  int64_t day);

class TrancoIndex {
public:
    TrancoListResult Open(const std::string &indexPath);
    bool IsOpen() const { return count_ != 0; }
    size_t Size() const { return count_; }
    // Unix day of the list.
    int64_t Day() const { return day_; }
    // The rank of a name in TrancoName form; nothing when the list does not hold it (or
    // the file was cut short under the mapping).
    std::optional<uint32_t> Find(std::string_view name) const;

private:
    MappedFile file_;
    const uint32_t *buckets_ = nullptr;
    const unsigned char *records_ = nullptr;
    const char *pool_ = nullptr;
    size_t poolSize_ = 0;
    size_t count_ = 0;
    int64_t day_ = 0;
};

} // namespace norvex
