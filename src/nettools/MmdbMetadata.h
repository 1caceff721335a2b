#pragma once
// The metadata of a MaxMind DB file, read and checked before the file is handed to
// libmaxminddb: the library trusts the declared node count and record size, and a
// search tree that does not fit in the file makes its lookups read past the mapping.
#include <cstdint>
#include <string_view>

namespace norvex {

enum class MmdbMetadataFault {
    None,
    NoMarker,     // no metadata marker in the file's last 128 KiB
    Unreadable,   // the metadata is not a well-formed map
    MissingField, // node_count, record_size or ip_version absent or not a number
    BadValue,     // a record size other than 24, 28, 32; an IP version other than 4, 6
    TreeTooLarge, // node_count x record_size x 2 / 8 + 16 does not fit before the metadata
};

struct MmdbMetadata {
    MmdbMetadataFault fault = MmdbMetadataFault::None;
    uint32_t nodeCount = 0;
    uint16_t recordSize = 0;
    uint16_t ipVersion = 0;
    bool Ok() const { return fault == MmdbMetadataFault::None; }
};

// `tail`: the file's last bytes (at most 128 KiB plus the marker); `fileSize`: the
// whole file's size.
MmdbMetadata CheckMmdbMetadata(std::string_view tail, uint64_t fileSize);

} // namespace norvex
