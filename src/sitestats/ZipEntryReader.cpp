#include "sitestats/ZipEntryReader.h"

#include <minizip/unzip.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

namespace norvex {
namespace {

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size())
        return false;
    name.remove_prefix(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

// A zip starts with a local header, or (an empty archive) with the end record.
enum class Head { Unreadable, Zip, Other };
Head ReadHead(const std::string &path) {
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        return Head::Unreadable;
    unsigned char sig[4] = {};
    if (std::fread(sig, 1, 4, f.get()) != 4)
        return Head::Other;
    const bool zip = sig[0] == 'P' && sig[1] == 'K' &&
                     ((sig[2] == 3 && sig[3] == 4) || (sig[2] == 5 && sig[3] == 6));
    return zip ? Head::Zip : Head::Other;
}

} // namespace

ZipReadResult
ZipEntryReader::ReadMember(std::string_view suffix,
                           const std::function<bool(std::string_view)> &consume) const {
    ZipReadResult r;
    switch (ReadHead(path_)) {
    case Head::Unreadable:
        r.step = ZipReadStep::Open;
        return r;
    case Head::Other:
        r.step = ZipReadStep::NotZip;
        return r;
    case Head::Zip:
        break;
    }
    std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(path_.c_str()), unzClose);
    if (!zip) {
        // The central directory at the end is missing: the download stopped early.
        r.step = ZipReadStep::Truncated;
        return r;
    }
    int rc = unzGoToFirstFile(zip.get());
    bool found = false;
    char name[512];
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            break;
        if (EndsWithNoCase(name, suffix)) {
            found = true;
            break;
        }
        rc = unzGoToNextFile(zip.get());
    }
    if (!found) {
        r.step = rc == UNZ_END_OF_LIST_OF_FILE || rc == UNZ_OK ? ZipReadStep::NoMember
                                                               : ZipReadStep::Truncated;
        return r;
    }
    r.member = name;
    if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
        r.step = ZipReadStep::Truncated;
        return r;
    }
    std::vector<char> buf(256 * 1024);
    for (;;) {
        int n = unzReadCurrentFile(zip.get(), buf.data(), static_cast<unsigned>(buf.size()));
        if (n < 0) {
            unzCloseCurrentFile(zip.get());
            r.step = ZipReadStep::Truncated;
            return r;
        }
        if (n == 0)
            break;
        r.bytes += static_cast<size_t>(n);
        if (!consume(std::string_view(buf.data(), static_cast<size_t>(n)))) {
            unzCloseCurrentFile(zip.get());
            r.step = ZipReadStep::Stopped;
            return r;
        }
    }
    // The checksum is compared here.
    if (unzCloseCurrentFile(zip.get()) != UNZ_OK)
        r.step = ZipReadStep::Truncated;
    return r;
}

} // namespace norvex
