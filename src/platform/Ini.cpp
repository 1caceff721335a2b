#include "platform/Ini.h"

#include "platform/Fd.h"
#include "platform/IniText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace norvex {
namespace {

using namespace ini;

std::optional<std::string> LookUp(const std::string &path, const char *section, const char *key) {
    if (!section || !key)
        return std::nullopt;
    std::string text;
    if (ReadFile(path, text) != ReadStatus::Ok)
        return std::nullopt;
    auto v = FindValue(text, TrimBlanks(section), TrimBlanks(key));
    if (!v)
        return std::nullopt;
    return std::string(*v);
}

} // namespace

size_t IniGetString(const std::string &path, const char *section, const char *key, const char *def,
                    char *buf, size_t size) {
    if (!buf || size == 0)
        return 0;
    std::optional<std::string> v = LookUp(path, section, key);
    std::string_view src = v ? std::string_view(*v) : DefaultValue(def);
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(buf, src.data(), n);
    buf[n] = '\0';
    return n;
}

std::string IniGetString(const std::string &path, const char *section, const char *key,
                         const char *def) {
    std::optional<std::string> v = LookUp(path, section, key);
    if (v)
        return std::move(*v);
    return std::string(DefaultValue(def));
}

int IniGetInt(const std::string &path, const char *section, const char *key, int def) {
    std::optional<std::string> v = LookUp(path, section, key);
    if (!v || v->empty())
        return def;
    return ParseInt(*v);
}

IniFileState IniCheckFile(const std::string &path) {
    if (path.empty())
        return IniFileState::Missing;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return IniFileState::Missing;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return IniFileState::NotRegular;
        return IniFileState::Unreadable;
    }
    struct stat st {};
    bool regular = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
    return regular ? IniFileState::Readable : IniFileState::NotRegular;
}

} // namespace norvex