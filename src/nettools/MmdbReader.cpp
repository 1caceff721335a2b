#include "nettools/MmdbReader.h"

#include "nettools/MmdbMetadata.h"
#include "platform/Codepage.h"
#include "platform/Fd.h"
#include "platform/FileIo.h"

#include <fcntl.h>
#include <maxminddb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace norvex {
namespace {

// The metadata is searched for in the file's last 128 KiB (and its marker).
constexpr uint64_t kMetadataTail = 128 * 1024 + 14;

// Where the record of `addr` starts; false when there is none.
bool Lookup(MMDB_s &db, const IpAddress &addr, MMDB_entry_s &entry) {
    sockaddr_storage ss{};
    if (addr.v6) {
        auto *sa = reinterpret_cast<sockaddr_in6 *>(&ss);
        sa->sin6_family = AF_INET6;
        std::memcpy(&sa->sin6_addr, addr.bytes.data(), 16);
    } else {
        auto *sa = reinterpret_cast<sockaddr_in *>(&ss);
        sa->sin_family = AF_INET;
        std::memcpy(&sa->sin_addr, addr.bytes.data(), 4);
    }
    int error = MMDB_SUCCESS;
    MMDB_lookup_result_s r = MMDB_lookup_sockaddr(&db, reinterpret_cast<sockaddr *>(&ss), &error);
    if (error != MMDB_SUCCESS || !r.found_entry)
        return false;
    entry = r.entry;
    return true;
}

std::optional<std::string> StringAt(MMDB_entry_s entry, const std::vector<const char *> &path) {
    std::vector<const char *> p = path;
    p.push_back(nullptr);
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(&entry, &data, p.data()) != MMDB_SUCCESS || !data.has_data ||
        data.type != MMDB_DATA_TYPE_UTF8_STRING || data.data_size > (1u << 16))
        return std::nullopt;
    return std::string(data.utf8_string, data.data_size);
}

} // namespace

CMmdbReader::CMmdbReader(const std::string &path) : path_(path) {
    // Opened here without blocking and checked to be a regular file; the library
    // then opens that very file through the descriptor's name.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid())
        return;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return;
    // The library trusts the declared tree size; a file whose tree cannot fit is refused
    // before the library sees it.
    auto fileSize = static_cast<uint64_t>(st.st_size);
    std::string tail(static_cast<size_t>(std::min<uint64_t>(fileSize, kMetadataTail)), '\0');
    size_t got = 0;
    if (!PreadFull(fd.Get(), tail.data(), tail.size(), static_cast<off_t>(fileSize - tail.size()),
                   got) ||
        got != tail.size() || !CheckMmdbMetadata(tail, fileSize).Ok())
        return;
    auto db = std::make_unique<MMDB_s>();
    int status =
        MMDB_open(("/proc/self/fd/" + std::to_string(fd.Get())).c_str(), MMDB_MODE_MMAP, db.get());
    fd.Reset();
    if (status != MMDB_SUCCESS)
        return;
    if (!guard_.Watch(db->file_content, static_cast<size_t>(db->file_size))) {
        MMDB_close(db.get());
        return;
    }
    ipVersion_ = db->metadata.ip_version;
    db_ = std::move(db);
    open_ = ipVersion_ == 4 || ipVersion_ == 6;
}

CMmdbReader::~CMmdbReader() {
    guard_.Close();
    if (db_)
        MMDB_close(db_.get());
}

std::optional<std::string> CMmdbReader::Text(const IpAddress &addr,
                                             std::initializer_list<const char *> path) const {
    MMDB_entry_s entry{};
    if (!open_ || !Lookup(*db_, addr, entry))
        return std::nullopt;
    auto value = StringAt(entry, std::vector<const char *>(path));
    if (guard_.Damaged())
        return std::nullopt;
    return value;
}

std::optional<std::string> CMmdbReader::Locate(const IpAddress &addr) const {
    MMDB_entry_s entry{};
    if (!open_ || (addr.v6 && ipVersion_ != 6) || !Lookup(*db_, addr, entry))
        return std::nullopt;
    bool allChinese = true;
    // The zh-CN name under `at`, else the English one, else the plain string there.
    auto name = [&](std::vector<const char *> at) -> std::string {
        for (const char *language : {"zh-CN", "en"}) {
            std::vector<const char *> p = at;
            p.push_back("names");
            p.push_back(language);
            if (auto v = StringAt(entry, p)) {
                allChinese = allChinese && std::strcmp(language, "zh-CN") == 0;
                return Utf8ToCp936(*v);
            }
        }
        if (auto v = StringAt(entry, at)) {
            allChinese = false;
            return Utf8ToCp936(*v);
        }
        return {};
    };
    auto first = [&](std::initializer_list<std::vector<const char *>> paths) -> std::string {
        for (const auto &p : paths)
            if (std::string v = name(p); !v.empty())
                return v;
        return {};
    };
    std::string country = first({{"country"}, {"country_name"}, {"country_code"}});
    std::string region = first({{"subdivisions", "0"}, {"region_name"}, {"state1"}});
    std::string city = first({{"city"}, {"city_name"}});
    std::string isp = first({{"isp"}, {"organization"}, {"autonomous_system_organization"}});
    if (guard_.Damaged())
        return std::nullopt;
    std::string text = JoinLocation(country, region, city, isp, allChinese ? "" : " ");
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace norvex
