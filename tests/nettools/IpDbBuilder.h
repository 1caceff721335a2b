#pragma once
// Builds small location database files byte by byte, so each test shows the layout it
// exercises: header, data area, then the index at the end.
#include <cstdint>
#include <string>
#include <vector>

namespace norvex::test {

inline uint32_t Ip(int a, int b, int c, int d) {
    return (static_cast<uint32_t>(a) << 24) | (b << 16) | (c << 8) | d;
}

class IpDbBuilder {
public:
    IpDbBuilder() : bytes_(8, '\0') {}

    size_t Here() const { return bytes_.size(); }
    size_t Put(const std::string &raw) {
        size_t at = bytes_.size();
        bytes_ += raw;
        return at;
    }
    size_t PutString(const std::string &s) { return Put(s + '\0'); }
    static std::string U24(uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF)};
    }
    static std::string U32(uint32_t v) { return U24(v) + char(v >> 24); }
    // A data record: the end address, then the location field as given.
    size_t Record(const std::string &location, uint32_t endIp = 0) {
        return Put(U32(endIp) + location);
    }
    void Range(uint32_t start, size_t record) { index_.push_back({start, record}); }

    // Appends the index and fills the header.
    std::string Build() const {
        std::string out = bytes_;
        uint32_t first = static_cast<uint32_t>(out.size());
        for (const auto &[start, rec] : index_)
            out += U32(start) + U24(static_cast<uint32_t>(rec));
        uint32_t last = first + 7 * static_cast<uint32_t>(index_.empty() ? 0 : index_.size() - 1);
        out.replace(0, 8, U32(first) + U32(last));
        return out;
    }

private:
    std::string bytes_;
    std::vector<std::pair<uint32_t, size_t>> index_;
};

} // namespace norvex::test
