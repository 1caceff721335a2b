/*
 * Builds MaxMind DB test files in memory. Add parses a network, turns its prefix into a bit path
 * and stores the encoded value, while Insert grows a binary trie of Nodes whose leaves point at
 * values. Build lays the values end to end, writes six bytes per node, and appends the separator,
 * the data, the marker and a metadata map. declaredNodes and declaredRecordSize only change that
 * map, so crafted files can lie about the tree. Build is const and can be called again after
 * changing these fields.
 */
#pragma once
// Writes small MaxMind DB files for the tests: a search tree of 24-bit records (IPv4
// networks under ::/96 in an IPv6 file), the sixteen-byte separator, the data section,
// then the metadata marker and map.  Values are built with the encoders below.
#include "platform/IpAddress.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norvex::test {

class MmdbBuilder {
public:
    // With 6, an IPv4 network gets 96 zero bits ahead of its own; with 4 it gets none.
    int ipVersion = 6;
    // What the metadata declares, when not the tree as built (crafted files).
    uint64_t declaredNodes = 0; // 0: the real count
    // Only written to the metadata; records are always three bytes.
    uint64_t declaredRecordSize = 24;

    // Type 7 or below goes in the top three bits; a higher type stores 0 there plus a byte of type
    // - 7. Sizes under 29 go inline, 29 to 284 take one extra byte of size - 29, and larger ones
    // take two bytes of size - 285. Example: Control(11, 2) gives 0x02 then 0x04.
    static std::string Control(int type, size_t size) {
        std::string out;
        int stored = type <= 7 ? type : 0;
        auto head = [&](int sizeBits) {
            out += static_cast<char>((stored << 5) | sizeBits);
            if (type > 7)
                out += static_cast<char>(type - 7);
        };
        if (size < 29) {
            head(static_cast<int>(size));
        } else if (size < 285) {
            head(29);
            out += static_cast<char>(size - 29);
        } else {
            head(30);
            out += static_cast<char>((size - 285) >> 8);
            out += static_cast<char>((size - 285) & 0xFF);
        }
        return out;
    }
    static std::string Str(const std::string &utf8) { return Control(2, utf8.size()) + utf8; }
    // Big-endian with no leading zero bytes, so 0 has size 0 and no payload. Uint(5, 2) gives 0xA1
    // 0x02.
    static std::string Uint(int type, uint64_t v) { // 5 uint16, 6 uint32, 9 uint64
        std::string bytes;
        for (; v; v >>= 8)
            bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
        return Control(type, bytes.size()) + bytes;
    }
    // Each key is written as a string and followed by its already encoded value.
    static std::string Map(const std::vector<std::pair<std::string, std::string>> &pairs) {
        std::string out = Control(7, pairs.size());
        for (const auto &[k, v] : pairs)
            out += Str(k) + v;
        return out;
    }
    static std::string Array(const std::vector<std::string> &items) {
        std::string out = Control(11, items.size());
        for (const std::string &i : items)
            out += i;
        return out;
    }
    // {"names": {"en": en, "zh-CN": zh}}, the Chinese name left out when empty.
    static std::string Names(const std::string &en, const std::string &zh = {}) {
        std::vector<std::pair<std::string, std::string>> names{{"en", Str(en)}};
        if (!zh.empty())
            names.emplace_back("zh-CN", Str(zh));
        return Map({{"names", Map(names)}});
    }

    // `network` is "a.b.c.d/n" or "x::/n"; `value` an encoded map.
    void Add(const std::string &network, const std::string &value) {
        size_t slash = network.find('/');
        IpAddress a = *IpAddress::Parse(network.substr(0, slash));
        // The leaf -(n + 1) after n values equals -(index + 2), so the first value becomes -2.
        int length = std::stoi(network.substr(slash + 1));
        std::vector<int> bits;
        if (!a.v6 && ipVersion == 6)
            bits.assign(96, 0);
        for (int i = 0; i < length; ++i)
            bits.push_back(a.Bit(i));
        values_.push_back(value);
        Insert(bits, -static_cast<int>(values_.size()) - 1);
    }

    std::string Build() const {
        auto count = static_cast<uint32_t>(nodes_.size());
        std::string data;
        std::vector<uint32_t> at;
        for (const std::string &v : values_) {
            at.push_back(static_cast<uint32_t>(data.size()));
            data += v;
        }
        std::string out;
        for (const Node &n : nodes_)
            for (int c : n.child) {
                // An empty child points at count, meaning no data. A node child keeps its index. A
                // leaf points past the tree and the 16-byte separator into the data section, e.g.
                // 5 nodes and data offset 0 give 21.
                uint32_t r = c == kEmpty ? count
                             : c >= 0    ? static_cast<uint32_t>(c)
                                         : count + 16 + at[static_cast<size_t>(-c - 2)];
                out += static_cast<char>(r >> 16);
                out += static_cast<char>((r >> 8) & 0xFF);
                out += static_cast<char>(r & 0xFF);
            }
        // Sixteen zero bytes separate the tree from the data.
        out += std::string(16, '\0') + data;
        out += "\xAB\xCD\xEFMaxMind.com";
        out += Map({{"binary_format_major_version", Uint(5, 2)},
                    {"binary_format_minor_version", Uint(5, 0)},
                    {"build_epoch", Uint(9, 1700000000)},
                    {"database_type", Str("Test-City")},
                    {"description", Map({{"en", Str("test data")}})},
                    {"ip_version", Uint(5, static_cast<uint64_t>(ipVersion))},
                    {"languages", Array({Str("en"), Str("zh-CN")})},
                    {"node_count", Uint(6, declaredNodes ? declaredNodes : count)},
                    {"record_size", Uint(5, declaredRecordSize)}});
        return out;
    }

private:
    // Children are a node index when 0 or above, kEmpty when -1, and a leaf when -2 or below.
    static constexpr int kEmpty = -1; // leaves are -(value index + 2)
    struct Node {
        int child[2] = {kEmpty, kEmpty};
    };

    // Walks every bit but the last, creating a node wherever the child is empty or a leaf. Broader
    // networks must be added first, since a later shorter prefix overwrites the child holding a
    // subtree.
    void Insert(const std::vector<int> &bits, int leaf) {
        if (nodes_.empty())
            nodes_.emplace_back();
        int node = 0;
        for (size_t i = 0; i + 1 < bits.size(); ++i) {
            int next = nodes_[static_cast<size_t>(node)].child[bits[i]];
            if (next < 0) {
                nodes_.emplace_back();
                nodes_.back().child[0] = nodes_.back().child[1] = next;
                next = static_cast<int>(nodes_.size()) - 1;
                nodes_[static_cast<size_t>(node)].child[bits[i]] = next;
            }
            node = next;
        }
        nodes_[static_cast<size_t>(node)].child[bits.back()] = leaf;
    }

    std::vector<Node> nodes_;
    // Encoded values in Add order; a leaf's index into this list picks its data offset in Build.
    std::vector<std::string> values_;
};

} // namespace norvex::test
