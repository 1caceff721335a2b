#include "sitestats/TrancoIndex.h"

#include "platform/AtomicFile.h"
#include "platform/Fd.h"
#include "platform/FileIo.h"
#include "sitestats/ZipEntryReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

constexpr char kMagic[8] = {'N', 'V', 'X', 'T', 'R', 'N', 'K', '1'};
constexpr size_t kBuckets = 65536;
constexpr size_t kRecordSize = 16;
constexpr size_t kMaxName = 253;

struct Header {
    char magic[8];
    uint64_t count;
    int64_t day;
    uint64_t poolSize;
};
static_assert(sizeof(Header) == 32);

constexpr size_t kBucketsOffset = sizeof(Header);
constexpr size_t kRecordsOffset = kBucketsOffset + (kBuckets + 1) * sizeof(uint32_t);

uint64_t Prefix(std::string_view name) {
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i)
        p = (p << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    return p;
}

bool ParseRank(std::string_view digits, uint32_t &rank) {
    if (digits.empty() || digits.size() > 9)
        return false;
    uint32_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v == 0)
        return false;
    rank = v;
    return true;
}

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxName)
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == 0x7f)
            return false;
    return true;
}

TrancoListStep FromZip(ZipReadStep step) {
    switch (step) {
    case ZipReadStep::Done:
    case ZipReadStep::Stopped:
        return TrancoListStep::Done;
    case ZipReadStep::Open:
        return TrancoListStep::Open;
    case ZipReadStep::NotZip:
        return TrancoListStep::NotZip;
    case ZipReadStep::Truncated:
        return TrancoListStep::Truncated;
    case ZipReadStep::NoMember:
        return TrancoListStep::NoList;
    }
    return TrancoListStep::Open;
}

} // namespace

std::string TrancoName(std::string_view name) {
    std::string out(name);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

void TrancoIndexBuilder::AddRow(std::string_view row) {
    if (!row.empty() && row.back() == '\r')
        row.remove_suffix(1);
    if (row.empty())
        return;
    const size_t comma = row.find(',');
    uint32_t rank = 0;
    if (comma == std::string_view::npos || !ParseRank(row.substr(0, comma), rank)) {
        ++skipped_;
        return;
    }
    const std::string name = TrancoName(row.substr(comma + 1));
    if (!ValidName(name) || pool_.size() + name.size() + 1 > UINT32_MAX) {
        ++skipped_;
        return;
    }
    entries_.push_back({Prefix(name), static_cast<uint32_t>(pool_.size()), rank});
    pool_.append(name);
    pool_.push_back('\0');
}

void TrancoIndexBuilder::Add(std::string_view piece) {
    while (!piece.empty()) {
        const size_t nl = piece.find('\n');
        if (nl == std::string_view::npos) {
            carry_.append(piece);
            // A row longer than any name is not a row; keep memory bounded.
            if (carry_.size() > 4096) {
                carry_.clear();
                ++skipped_;
            }
            return;
        }
        if (carry_.empty()) {
            AddRow(piece.substr(0, nl));
        } else {
            carry_.append(piece.substr(0, nl));
            AddRow(carry_);
            carry_.clear();
        }
        piece.remove_prefix(nl + 1);
    }
}

bool TrancoIndexBuilder::Finish(int64_t day, const std::function<bool(std::string_view)> &out) {
    if (!carry_.empty()) {
        AddRow(carry_);
        carry_.clear();
    }
    const char *pool = pool_.data();
    auto less = [pool](const Entry &a, const Entry &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const int c = std::strcmp(pool + a.offset, pool + b.offset);
        return c != 0 ? c < 0 : a.rank < b.rank;
    };
    std::sort(entries_.begin(), entries_.end(), less);
    // One record per name, the best rank first after the sort.
    auto same = [pool](const Entry &a, const Entry &b) {
        return a.prefix == b.prefix && std::strcmp(pool + a.offset, pool + b.offset) == 0;
    };
    entries_.erase(std::unique(entries_.begin(), entries_.end(), same), entries_.end());

    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.count = entries_.size();
    h.day = day;
    h.poolSize = pool_.size();
    if (!out(std::string_view(reinterpret_cast<const char *>(&h), sizeof h)))
        return false;
    std::vector<uint32_t> buckets(kBuckets + 1, 0);
    size_t i = 0;
    for (size_t b = 0; b <= kBuckets; ++b) {
        while (i < entries_.size() && (entries_[i].prefix >> 48) < b)
            ++i;
        buckets[b] = static_cast<uint32_t>(i);
    }
    buckets[kBuckets] = static_cast<uint32_t>(entries_.size());
    if (!out(std::string_view(reinterpret_cast<const char *>(buckets.data()),
                              buckets.size() * sizeof(uint32_t))))
        return false;
    static_assert(sizeof(Entry) == kRecordSize);
    if (!out(std::string_view(reinterpret_cast<const char *>(entries_.data()),
                              entries_.size() * kRecordSize)))
        return false;
    return out(pool_);
}

TrancoListResult BuildTrancoIndex(const std::string &zipPath, const std::string &indexPath,
                                  int64_t day) {
    TrancoListResult r;
    TrancoIndexBuilder builder;
    const ZipReadResult read =
        ZipEntryReader(zipPath).ReadMember(".csv", [&builder](std::string_view piece) {
            builder.Add(piece);
            return true;
        });
    r.step = FromZip(read.step);
    r.skipped = builder.Skipped();
    if (!r.Ok())
        return r;
    r.names = builder.Names();
    if (r.names == 0) {
        r.step = TrancoListStep::Empty;
        return r;
    }
    // Written piece by piece to a temp file that then takes the name: the index is never
    // held whole in memory beside the names.
    std::string temp = indexPath + ".tmpXXXXXX";
    Fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        r.step = TrancoListStep::Write;
        r.err = errno;
        return r;
    }
    const bool written =
        builder.Finish(day, [&fd](std::string_view piece) { return WriteAll(fd.Get(), piece); });
    r.names = builder.Names();
    if (!written || fchmod(fd.Get(), 0644) != 0 || fsync(fd.Get()) != 0) {
        r.err = errno;
        r.step = TrancoListStep::Write;
    }
    fd.Reset();
    if (r.Ok() && !RenameDurably(temp, indexPath)) {
        r.err = errno;
        r.step = TrancoListStep::Write;
    }
    if (!r.Ok())
        unlink(temp.c_str());
    return r;
}

TrancoListResult TrancoIndex::Open(const std::string &indexPath) {
    TrancoListResult r;
    count_ = 0;
    file_.Open(indexPath);
    const unsigned char *d = file_.Data();
    const size_t size = file_.Size();
    Header h{};
    if (!file_.IsOpen() || size < kRecordsOffset) {
        r.step = TrancoListStep::BadIndex;
        return r;
    }
    std::memcpy(&h, d, sizeof h);
    const bool fits = h.count > 0 && h.count <= UINT32_MAX && h.poolSize <= size &&
                      kRecordsOffset + h.count * kRecordSize + h.poolSize == size;
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || !fits) {
        r.step = TrancoListStep::BadIndex;
        return r;
    }
    buckets_ = reinterpret_cast<const uint32_t *>(d + kBucketsOffset);
    if (buckets_[kBuckets] != h.count || buckets_[0] != 0) {
        r.step = TrancoListStep::BadIndex;
        return r;
    }
    records_ = d + kRecordsOffset;
    pool_ = reinterpret_cast<const char *>(records_ + h.count * kRecordSize);
    poolSize_ = h.poolSize;
    day_ = h.day;
    count_ = h.count;
    r.names = count_;
    return r;
}

std::optional<uint32_t> TrancoIndex::Find(std::string_view name) const {
    if (count_ == 0 || !ValidName(name))
        return std::nullopt;
    const uint64_t key = Prefix(name);
    const size_t bucket = key >> 48;
    size_t lo = buckets_[bucket], hi = buckets_[bucket + 1];
    if (hi > count_ || lo > hi)
        return std::nullopt; // damaged buckets
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const unsigned char *rec = records_ + mid * kRecordSize;
        uint64_t prefix;
        uint32_t offset, rank;
        std::memcpy(&prefix, rec, 8);
        std::memcpy(&offset, rec + 8, 4);
        std::memcpy(&rank, rec + 12, 4);
        int c = key < prefix ? -1 : key > prefix ? 1 : 0;
        if (c == 0) {
            if (offset >= poolSize_)
                return std::nullopt;
            const char *s = pool_ + offset;
            const std::string_view stored(s, strnlen(s, poolSize_ - offset));
            c = name.compare(stored);
            if (c == 0)
                return file_.Damaged() ? std::nullopt : std::optional<uint32_t>(rank);
        }
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return std::nullopt;
}

} // namespace norvex
