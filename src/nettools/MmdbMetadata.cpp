#include "nettools/MmdbMetadata.h"

#include <optional>

namespace norvex {
namespace {

constexpr std::string_view kMarker = "\xAB\xCD\xEFMaxMind.com";
constexpr int kMaxDepth = 16;

enum Type {
    kPointer = 1,
    kUtf8 = 2,
    kDouble = 3,
    kBytes = 4,
    kUint16 = 5,
    kUint32 = 6,
    kMap = 7,
    kInt32 = 8,
    kUint64 = 9,
    kUint128 = 10,
    kArray = 11,
    kBool = 14,
    kFloat = 15,
};

// A reader over the metadata section; every read is checked against its end.
class Decoder {
public:
    explicit Decoder(std::string_view data) : data_(data) {}

    struct Field {
        int type = 0;
        uint64_t size = 0;
        size_t payload = 0; // offset of the payload
    };

    // The field at `at` (pointers resolved once, relative to the metadata's start).
    std::optional<Field> Read(size_t &at, bool followPointer = true) {
        if (at >= data_.size())
            return std::nullopt;
        auto ctrl = static_cast<unsigned char>(data_[at++]);
        int type = ctrl >> 5;
        if (type == kPointer) {
            int sizeBits = (ctrl >> 3) & 0x3;
            size_t n = static_cast<size_t>(sizeBits) + 1;
            if (at + n > data_.size() || !followPointer)
                return std::nullopt;
            uint64_t p = sizeBits == 3 ? 0 : (ctrl & 0x7);
            for (size_t i = 0; i < n; ++i)
                p = (p << 8) | static_cast<unsigned char>(data_[at + i]);
            static constexpr uint64_t kBias[4] = {0, 2048, 526336, 0};
            p += kBias[sizeBits];
            at += n;
            size_t target = static_cast<size_t>(p);
            if (p >= data_.size())
                return std::nullopt;
            return Read(target, false); // a pointer to a pointer is refused
        }
        if (type == 0) {
            if (at >= data_.size())
                return std::nullopt;
            type = 7 + static_cast<unsigned char>(data_[at++]);
        }
        uint64_t size = ctrl & 0x1F;
        if (size >= 29) {
            size_t n = size - 28;
            if (at + n > data_.size())
                return std::nullopt;
            uint64_t extra = 0;
            for (size_t i = 0; i < n; ++i)
                extra = (extra << 8) | static_cast<unsigned char>(data_[at + i]);
            at += n;
            size = size == 29 ? 29 + extra : size == 30 ? 285 + extra : 65821 + extra;
        }
        return Field{type, size, at};
    }

    // Steps over the value at `at`.
    bool Skip(size_t &at, int depth) {
        if (depth > kMaxDepth)
            return false;
        std::optional<Field> f = Read(at);
        if (!f)
            return false;
        return SkipPayload(*f, at, depth);
    }

    // Steps over `f`'s payload; `at` is just past its control bytes (or past the pointer).
    bool SkipPayload(const Field &f, size_t &at, int depth) {
        bool pointed = f.payload != at;
        switch (f.type) {
        case kMap:
        case kArray: {
            if (pointed)
                return false; // containers are written in place in metadata
            uint64_t items = f.type == kMap ? f.size * 2 : f.size;
            if (items > data_.size() - at)
                return false;
            for (uint64_t i = 0; i < items; ++i)
                if (!Skip(at, depth + 1))
                    return false;
            return true;
        }
        case kBool:
            return true;
        case kUtf8:
        case kDouble:
        case kBytes:
        case kUint16:
        case kUint32:
        case kInt32:
        case kUint64:
        case kUint128:
        case kFloat:
            if (f.size > data_.size() - f.payload)
                return false;
            if (!pointed)
                at = f.payload + static_cast<size_t>(f.size);
            return true;
        default:
            return false;
        }
    }

    std::string_view Text(const Field &f) const {
        return data_.substr(f.payload, static_cast<size_t>(f.size));
    }

    // An unsigned number of at most 8 bytes.
    std::optional<uint64_t> Unsigned(const Field &f) const {
        if ((f.type != kUint16 && f.type != kUint32 && f.type != kUint64) || f.size > 8)
            return std::nullopt;
        uint64_t v = 0;
        for (size_t i = 0; i < f.size; ++i)
            v = (v << 8) | static_cast<unsigned char>(data_[f.payload + i]);
        return v;
    }

private:
    std::string_view data_;
};

} // namespace

MmdbMetadata CheckMmdbMetadata(std::string_view tail, uint64_t fileSize) {
    MmdbMetadata out;
    size_t marker = tail.rfind(kMarker);
    if (marker == std::string_view::npos || tail.size() > fileSize) {
        out.fault = MmdbMetadataFault::NoMarker;
        return out;
    }
    uint64_t markerOffset = fileSize - tail.size() + marker;
    Decoder d(tail.substr(marker + kMarker.size()));
    size_t at = 0;
    std::optional<Decoder::Field> map = d.Read(at, false);
    if (!map || map->type != kMap) {
        out.fault = MmdbMetadataFault::Unreadable;
        return out;
    }
    std::optional<uint64_t> nodes, record, version;
    for (uint64_t i = 0; i < map->size; ++i) {
        std::optional<Decoder::Field> key = d.Read(at);
        if (!key || key->type != kUtf8 || !d.SkipPayload(*key, at, 1)) {
            out.fault = MmdbMetadataFault::Unreadable;
            return out;
        }
        size_t valueAt = at;
        std::optional<Decoder::Field> value = d.Read(valueAt);
        if (!value || !d.Skip(at, 1)) {
            out.fault = MmdbMetadataFault::Unreadable;
            return out;
        }
        std::string_view name = d.Text(*key);
        if (name == "node_count")
            nodes = d.Unsigned(*value);
        else if (name == "record_size")
            record = d.Unsigned(*value);
        else if (name == "ip_version")
            version = d.Unsigned(*value);
    }
    if (!nodes || !record || !version) {
        out.fault = MmdbMetadataFault::MissingField;
        return out;
    }
    if ((*record != 24 && *record != 28 && *record != 32) || (*version != 4 && *version != 6) ||
        *nodes == 0 || *nodes > 0xFFFFFFFFu) {
        out.fault = MmdbMetadataFault::BadValue;
        return out;
    }
    // Both numbers are below 2^32 and 2^6, so the product cannot overflow.
    uint64_t tree = *nodes * *record * 2 / 8;
    if (tree + 16 > markerOffset) {
        out.fault = MmdbMetadataFault::TreeTooLarge;
        return out;
    }
    out.nodeCount = static_cast<uint32_t>(*nodes);
    out.recordSize = static_cast<uint16_t>(*record);
    out.ipVersion = static_cast<uint16_t>(*version);
    return out;
}

} // namespace norvex
