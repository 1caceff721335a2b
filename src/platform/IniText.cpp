#include "platform/IniText.h"

#include "platform/Ascii.h"
#include "platform/Fd.h"
#include "platform/FileIo.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace norvex::ini {
namespace {

std::string_view TrimRange(const char *b, const char *e) {
    while (b < e && IsBlank(*b))
        ++b;
    while (e > b && IsBlank(e[-1]))
        --e;
    return std::string_view(b, static_cast<size_t>(e - b));
}

} // namespace

std::string_view TrimBlanks(std::string_view s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

bool NameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (IsLeadByte(x)) {
            if (x != y)
                return false;
            if (i + 1 < a.size()) {
                ++i;
                if (a[i] != b[i])
                    return false;
            }
            continue;
        }
        if (AsciiLower(x) != AsciiLower(y))
            return false;
    }
    return true;
}

bool Scanner::Next(Line &line) {
    if (p_ >= end_)
        return false;
    const char *b = p_;
    if (lf_ < b)
        lf_ = Find(b, '\n');
    if (cr_ < b)
        cr_ = Find(b, '\r');
    const char *e = lf_ < cr_ ? lf_ : cr_;
    const char *next = e;
    if (e < end_)
        next = (*e == '\r' && e + 1 < end_ && e[1] == '\n') ? e + 2 : e + 1;
    p_ = next;

    line.begin = static_cast<size_t>(b - base_);
    line.end = static_cast<size_t>(e - base_);
    line.next = static_cast<size_t>(next - base_);
    line.kind = Kind::Other;
    line.name = {};
    line.value = {};

    const char *t = b;
    // A UTF-8 byte order mark left by an editor does not hide the first section.
    if (b == base_ && e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0)
        b = t = b + 3;
    while (t < e && IsBlank(*t))
        ++t;
    if (t < e && *t == '[') {
        const void *close = ::memrchr(t, ']', static_cast<size_t>(e - t));
        if (close && close != t) {
            line.kind = Kind::Section;
            line.name = TrimRange(t + 1, static_cast<const char *>(close));
            return true;
        }
    }
    const void *eq = std::memchr(b, '=', static_cast<size_t>(e - b));
    if (eq) {
        const char *q = static_cast<const char *>(eq);
        line.kind = Kind::Key;
        line.name = TrimRange(b, q);
        line.value = TrimRange(q + 1, e);
    }
    return true;
}

const char *Scanner::Find(const char *from, char c) const {
    const void *hit = std::memchr(from, c, static_cast<size_t>(end_ - from));
    return hit ? static_cast<const char *>(hit) : end_;
}

std::string_view StripQuotes(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        return v.substr(1, v.size() - 2);
    return v;
}

std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    Line line;
    bool inside = false;
    Scanner scan(text);
    while (scan.Next(line)) {
        if (line.kind == Kind::Section) {
            if (inside)
                return std::nullopt;
            inside = NameEquals(line.name, section);
        } else if (inside && line.kind == Kind::Key && NameEquals(line.name, key)) {
            return StripQuotes(line.value);
        }
    }
    return std::nullopt;
}

ReadStatus ReadWhole(int fd, std::string &out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ReadStatus::Error;
    if (!S_ISREG(st.st_mode))
        return ReadStatus::Error;
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    return ReadToEnd(fd, out) ? ReadStatus::Ok : ReadStatus::Error;
}

ReadStatus ReadFile(const std::string &path, std::string &out) {
    out.clear();
    // O_NONBLOCK: a FIFO at that path must not hang the reader; ReadWhole refuses it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid())
        return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
    return ReadWhole(fd.Get(), out);
}

std::string_view DefaultValue(const char *def) {
    std::string_view d = def ? def : "";
    size_t e = d.find_last_not_of(kBlanks);
    return d.substr(0, e == std::string_view::npos ? 0 : e + 1);
}

int ParseInt(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Wraps like the 32-bit original, so an unsigned value above INT_MAX survives a cast.
    uint32_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        n = n * 10u + static_cast<uint32_t>(c - '0');
    }
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

} // namespace norvex::ini
