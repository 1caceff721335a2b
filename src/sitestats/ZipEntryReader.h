#pragma once
// Reads one member of a zip file as a stream (minizip), so a large list is never held
// whole in memory.  Tells a file that is not a zip from one that was cut short.
#include <functional>
#include <string>
#include <string_view>

namespace norvex {

enum class ZipReadStep {
    Done,
    Open,      // the file could not be opened
    NotZip,    // it does not start like a zip
    Truncated, // it starts like one but its directory or data is cut short or damaged
    NoMember,  // no member whose name ends in the suffix asked for
    Stopped,   // the consumer asked to stop
};

struct ZipReadResult {
    ZipReadStep step = ZipReadStep::Done;
    std::string member; // the member read
    size_t bytes = 0;   // uncompressed bytes handed over
    bool Ok() const { return step == ZipReadStep::Done; }
};

class ZipEntryReader {
public:
    explicit ZipEntryReader(std::string path) : path_(std::move(path)) {}

    // Hands the first member whose name ends in `suffix` (ASCII case ignored) to
    // `consume` piece by piece; `consume` returns false to stop.  The member's checksum
    // is checked at its end: a damaged member ends in Truncated after its pieces.
    ZipReadResult ReadMember(std::string_view suffix,
                             const std::function<bool(std::string_view)> &consume) const;

private:
    std::string path_;
};

} // namespace norvex
