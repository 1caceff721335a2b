#pragma once
// Writes a zip of one member (minizip) for the rank-list tests and benchmarks; the
// program that includes this links minizip.
#include <minizip/zip.h>

#include <string>
#include <string_view>

namespace norvex::test {

// False when the file could not be written.
inline bool WriteZip(const std::string &path, const std::string &member, std::string_view data) {
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!z)
        return false;
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(z, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
    while (ok && !data.empty()) {
        const unsigned n =
            data.size() > (1u << 20) ? (1u << 20) : static_cast<unsigned>(data.size());
        ok = zipWriteInFileInZip(z, data.data(), n) == ZIP_OK;
        data.remove_prefix(n);
    }
    ok = zipCloseFileInZip(z) == ZIP_OK && ok;
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

// A list of `n` generated names, "rank,name" per line (CR LF, as the service writes).
inline std::string GeneratedList(size_t n) {
    std::string out;
    out.reserve(n * 24);
    static const char *const kTlds[] = {"com", "net", "org", "cn", "co.uk", "de", "io"};
    for (size_t i = 1; i <= n; ++i) {
        out += std::to_string(i);
        out += ",site";
        // Scattered, so the names do not sort in rank order.
        out += std::to_string((i * 2654435761u) % 100000007u);
        out += '-';
        out += std::to_string(i);
        out += '.';
        out += kTlds[i % 7];
        out += "\r\n";
    }
    return out;
}

} // namespace norvex::test
