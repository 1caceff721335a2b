#include "platform/Ini.h"

#include "platform/Text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace norvex {
namespace {

constexpr std::string_view kBlanks = " \t\v\f";
constexpr const char *kNewline = "\r\n";

std::string_view TrimBlanks(std::string_view s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

char AsciiLower(unsigned char c) {
    return static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
}

// Case-blind name comparison that leaves both bytes of a double-byte character alone.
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

enum class Kind { Other, Section, Key };

struct Line {
    size_t begin = 0;
    size_t end = 0;  // end of the content, before the line break
    size_t next = 0; // start of the following line
    Kind kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed, quotes not yet stripped
};

// Splits at CRLF, LF or a lone CR.
bool NextLine(std::string_view text, size_t pos, Line &line) {
    if (pos >= text.size())
        return false;
    line = Line{};
    line.begin = pos;
    size_t i = pos;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r')
        ++i;
    line.end = i;
    if (i < text.size()) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            i += 2;
        else
            ++i;
    }
    line.next = i;
    std::string_view content = text.substr(line.begin, line.end - line.begin);
    std::string_view t = TrimBlanks(content);
    if (!t.empty() && t.front() == '[') {
        size_t close = t.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = Kind::Section;
            line.name = TrimBlanks(t.substr(1, close - 1));
            return true;
        }
    }
    size_t eq = content.find('=');
    if (eq != std::string_view::npos) {
        line.kind = Kind::Key;
        line.name = TrimBlanks(content.substr(0, eq));
        line.value = TrimBlanks(content.substr(eq + 1));
    }
    return true;
}

std::string_view StripQuotes(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        return v.substr(1, v.size() - 2);
    return v;
}

// The value of `key` in the first section called `section`.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    Line line;
    bool inside = false;
    for (size_t pos = 0; NextLine(text, pos, line); pos = line.next) {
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

enum class ReadStatus { Ok, Missing, Error };

ReadStatus ReadWhole(int fd, std::string &out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return ReadStatus::Error;
    if (!S_ISREG(st.st_mode))
        return ReadStatus::Error;
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadStatus::Error;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return ReadStatus::Ok;
}

ReadStatus ReadFile(const std::string &path, std::string &out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
    ReadStatus st = ReadWhole(fd, out);
    ::close(fd);
    return st;
}

std::optional<std::string> LookUp(const std::string &path, const char *section, const char *key) {
    if (!section || !key)
        return std::nullopt;
    std::string text;
    if (ReadFile(path, text) != ReadStatus::Ok)
        return std::nullopt;
    auto v = FindValue(text, section, key);
    if (!v)
        return std::nullopt;
    return std::string(*v);
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

void EnsureBreakAtEnd(std::string &text) {
    if (!text.empty() && text.back() != '\n' && text.back() != '\r')
        text += kNewline;
}

// Applies one write to the file text; returns false when nothing changes.
bool Apply(std::string &text, std::string_view section, const char *key, const char *value) {
    std::vector<Line> lines;
    Line line;
    for (size_t pos = 0; NextLine(text, pos, line); pos = line.next)
        lines.push_back(line);

    auto sectionEnd = [&](size_t header) {
        size_t e = header + 1;
        while (e < lines.size() && lines[e].kind != Kind::Section)
            ++e;
        return e;
    };

    if (!key) {
        // Every section of that name goes, so no later duplicate surfaces.
        std::string out;
        bool changed = false;
        size_t copied = 0;
        for (size_t i = 0; i < lines.size();) {
            if (lines[i].kind == Kind::Section && NameEquals(lines[i].name, section)) {
                size_t e = sectionEnd(i);
                out.append(text, copied, lines[i].begin - copied);
                copied = e < lines.size() ? lines[e].begin : text.size();
                changed = true;
                i = e;
            } else {
                ++i;
            }
        }
        if (!changed)
            return false;
        out.append(text, copied, std::string::npos);
        text = std::move(out);
        return true;
    }

    std::string_view k = TrimBlanks(key);
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Kind::Section && NameEquals(lines[i].name, section)) {
            header = i;
            break;
        }
    }

    if (header == lines.size()) {
        if (!value)
            return false;
        EnsureBreakAtEnd(text);
        text += '[';
        text += section;
        text += ']';
        text += kNewline;
        text += k;
        text += '=';
        text += value;
        text += kNewline;
        return true;
    }

    size_t end = sectionEnd(header);
    if (!value) {
        std::string out;
        size_t copied = 0;
        bool changed = false;
        for (size_t i = header + 1; i < end; ++i) {
            if (lines[i].kind == Kind::Key && NameEquals(lines[i].name, k)) {
                out.append(text, copied, lines[i].begin - copied);
                copied = lines[i].next;
                changed = true;
            }
        }
        if (!changed)
            return false;
        out.append(text, copied, std::string::npos);
        text = std::move(out);
        return true;
    }

    size_t lastKey = header;
    for (size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind != Kind::Key)
            continue;
        if (NameEquals(lines[i].name, k)) {
            std::string repl(lines[i].name);
            repl += '=';
            repl += value;
            repl += kNewline;
            if (text.compare(lines[i].begin, lines[i].next - lines[i].begin, repl) == 0)
                return false;
            text.replace(lines[i].begin, lines[i].next - lines[i].begin, repl);
            return true;
        }
        lastKey = i;
    }
    std::string ins;
    if (lines[lastKey].next == lines[lastKey].end)
        ins += kNewline; // that line ended the file without a break
    ins += k;
    ins += '=';
    ins += value;
    ins += kNewline;
    text.insert(lines[lastKey].next, ins);
    return true;
}

std::mutex &WriteMutex() {
    static std::mutex m;
    return m;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string DirOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A link is followed so the file it names is replaced, not the link.
std::string ResolveTarget(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = ::realpath(path.c_str(), nullptr)) {
            std::string r(real);
            ::free(real);
            return r;
        }
    }
    return path;
}

// Replaces `path` with `data`: temp file in the same folder, fsync, rename.
bool ReplaceFile(const std::string &path, std::string_view data, const struct stat *old) {
    std::string tmpl = path + ".tmpXXXXXX";
    int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (raw < 0)
        return false;
    Fd fd(raw);
    bool ok = true;
    if (old) {
        ok = ::fchmod(fd.get(), old->st_mode & 07777) == 0;
        if (ok && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()))
            (void)!::fchown(fd.get(), old->st_uid, old->st_gid);
    } else {
        ok = ::fchmod(fd.get(), 0600) == 0;
    }
    ok = ok && WriteAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    ok = (::close(fd.release()) == 0) && ok;
    if (ok)
        ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    Fd dir(::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return true;
}

bool ValidName(std::string_view s) {
    return !HasLineBreak(s) && !TrimBlanks(s).empty();
}

} // namespace

size_t IniGetString(const std::string &path, const char *section, const char *key, const char *def,
                    char *buf, size_t size) {
    if (!buf || size == 0)
        return 0;
    std::optional<std::string> v = LookUp(path, section, key);
    std::string_view src = v ? std::string_view(*v) : std::string_view(def ? def : "");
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
    return def ? def : "";
}

int IniGetInt(const std::string &path, const char *section, const char *key, int def) {
    std::optional<std::string> v = LookUp(path, section, key);
    if (!v || v->empty())
        return def;
    std::string_view s = *v;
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

bool IniWriteString(const std::string &path, const char *section, const char *key,
                    const char *value) {
    if (!section || path.empty() || !ValidName(section))
        return false;
    if (key) {
        std::string_view k = TrimBlanks(key);
        if (!ValidName(key) || k.find('=') != std::string_view::npos || k.front() == '[')
            return false;
    }
    if (value && HasLineBreak(value))
        return false;

    std::lock_guard guard(WriteMutex());
    std::string target = ResolveTarget(path);
    Fd lock(::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0)
        return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }

    std::string text;
    struct stat st {};
    bool exists = false;
    {
        Fd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() >= 0) {
            if (ReadWhole(fd.get(), text) != ReadStatus::Ok || ::fstat(fd.get(), &st) != 0)
                return false;
            exists = true;
        } else if (errno != ENOENT) {
            return false;
        }
    }
    std::string_view sec = TrimBlanks(section);
    if (!Apply(text, sec, key, value))
        return true;
    return ReplaceFile(target, text, exists ? &st : nullptr);
}

} // namespace norvex
