// The check of a .mmdb file's metadata on arbitrary bytes: it never reads outside the
// text, and what it passes has a search tree that fits before the metadata.  Half the
// inputs get the metadata marker in front, so the map decoder sees arbitrary maps.
#include "nettools/MmdbMetadata.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string raw(reinterpret_cast<const char *>(data), size);
    if (size > 0 && (data[0] & 1))
        raw = std::string(size % 97, '\0') + "\xAB\xCD\xEFMaxMind.com" + raw.substr(1);
    for (uint64_t fileSize : {uint64_t{raw.size()}, uint64_t{raw.size()} + 5000}) {
        norvex::MmdbMetadata m = norvex::CheckMmdbMetadata(raw, fileSize);
        if (!m.Ok())
            continue;
        uint64_t tree = uint64_t{m.nodeCount} * m.recordSize * 2 / 8;
        if (tree + 16 > fileSize || (m.ipVersion != 4 && m.ipVersion != 6))
            std::abort();
    }
    return 0;
}
