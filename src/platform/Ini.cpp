#include "platform/Ini.h"

#include "platform/AtomicFile.h"
#include "platform/Fd.h"
#include "platform/FileIo.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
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

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view TrimRange(const char *b, const char *e) {
    while (b < e && IsBlank(*b))
        ++b;
    while (e > b && IsBlank(e[-1]))
        --e;
    return std::string_view(b, static_cast<size_t>(e - b));
}

// Walks the lines of a text, split at CRLF, LF or a lone CR.  The next LF and CR
// positions are remembered, so a file with CR-only line ends is still one pass.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : base_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    bool Next(Line &line) {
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

private:
    const char *Find(const char *from, char c) const {
        const void *hit = std::memchr(from, c, static_cast<size_t>(end_ - from));
        return hit ? static_cast<const char *>(hit) : end_;
    }

    const char *base_;
    const char *p_;
    const char *end_;
    const char *lf_ = nullptr;
    const char *cr_ = nullptr;
};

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

enum class ReadStatus { Ok, Missing, Error };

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

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

void EnsureBreakAtEnd(std::string &text) {
    if (!text.empty() && text.back() != '\n' && text.back() != '\r')
        text += kNewline;
}

std::string NewKeyLine(std::string_view key, const char *value) {
    std::string l(key);
    l += '=';
    l += value;
    l += kNewline;
    return l;
}

// Removes every section called `section` (so no later duplicate surfaces).
bool DeleteSection(std::string &text, std::string_view section) {
    std::string out;
    size_t copied = 0;
    bool dropping = false, changed = false;
    Line line;
    Scanner scan(text);
    while (scan.Next(line)) {
        if (line.kind != Kind::Section)
            continue;
        bool match = NameEquals(line.name, section);
        if (match && !dropping) {
            out.append(text, copied, line.begin - copied);
            dropping = changed = true;
        } else if (!match && dropping) {
            copied = line.begin;
            dropping = false;
        }
    }
    if (!changed)
        return false;
    if (!dropping)
        out.append(text, copied, std::string::npos);
    text = std::move(out);
    return true;
}

// Applies one write to the file text; returns false when nothing changes.
bool Apply(std::string &text, std::string_view section, const char *key, const char *value) {
    if (!key)
        return DeleteSection(text, section);
    std::string_view k = TrimBlanks(key);

    Line line;
    Line header;
    Line lastKey;
    bool found = false, haveKey = false;
    std::vector<Line> hits; // lines of the key in the first section of that name
    Scanner scan(text);
    while (scan.Next(line)) {
        if (line.kind == Kind::Section) {
            if (found)
                break;
            if (NameEquals(line.name, section)) {
                found = true;
                header = line;
            }
        } else if (found && line.kind == Kind::Key) {
            if (NameEquals(line.name, k)) {
                hits.push_back(line);
                if (value)
                    break;
            }
            lastKey = line;
            haveKey = true;
        }
    }

    if (!found) {
        if (!value)
            return false;
        EnsureBreakAtEnd(text);
        text += '[';
        text += section;
        text += ']';
        text += kNewline;
        text += NewKeyLine(k, value);
        return true;
    }

    if (!value) {
        if (hits.empty())
            return false;
        std::string out;
        size_t copied = 0;
        for (const Line &h : hits) {
            out.append(text, copied, h.begin - copied);
            copied = h.next;
        }
        out.append(text, copied, std::string::npos);
        text = std::move(out);
        return true;
    }

    if (!hits.empty()) {
        const Line &h = hits.front();
        if (h.value == value)
            return false;
        std::string repl = NewKeyLine(h.name, value);
        text.replace(h.begin, h.next - h.begin, repl);
        return true;
    }
    const Line &after = haveKey ? lastKey : header;
    std::string ins;
    if (after.next == after.end)
        ins += kNewline; // that line ended the file without a break
    ins += NewKeyLine(k, value);
    text.insert(after.next, ins);
    return true;
}

std::mutex &WriteMutex() {
    static std::mutex m;
    return m;
}

// The classic rule: a default comes back without its trailing blanks.
std::string_view DefaultValue(const char *def) {
    std::string_view d = def ? def : "";
    size_t e = d.find_last_not_of(kBlanks);
    return d.substr(0, e == std::string_view::npos ? 0 : e + 1);
}

thread_local IniWriteFault t_lastFault = IniWriteFault::None;

bool Fail(IniWriteFault fault) {
    t_lastFault = fault;
    return false;
}

// What a failed creation of a lock or temp file in the folder says about the folder.
IniWriteFault CreateFault(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        return IniWriteFault::FolderNotWritable;
    case ENOENT:
    case ENOTDIR:
        return IniWriteFault::NoFolder;
    default:
        return IniWriteFault::Io;
    }
}

// No write permission for this process, or none for anybody: root, who passes every
// permission check, still keeps a file the user made read-only.
bool ReadOnlyFile(const std::string &path, const struct stat &st) {
    return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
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

// Temp files of writers that were killed.  Only a writer holding the lock has a temp
// file, so under the lock every one found is stale.
void RemoveStaleTemps(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string dir = FolderOf(path);
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    DIR *dp = ::opendir(dir.c_str());
    if (!dp)
        return;
    while (const dirent *e = ::readdir(dp)) {
        std::string_view name = e->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            ::unlinkat(::dirfd(dp), e->d_name, 0);
    }
    ::closedir(dp);
}

// Replaces `path` with `data`, keeping the old file's mode and owner.
bool ReplaceFile(const std::string &path, std::string_view data, const struct stat *old) {
    AtomicWriteOptions options;
    if (old) {
        options.mode = old->st_mode & 07777;
        options.setOwner = true;
        options.uid = old->st_uid;
        options.gid = old->st_gid;
    }
    AtomicWriteResult r = WriteFileAtomically(path, data, options);
    if (r.Ok())
        return true;
    IniWriteFault fault = CreateFault(r.err);
    if (r.step != AtomicWriteStep::CreateTemp && fault != IniWriteFault::FolderNotWritable)
        fault = IniWriteFault::Io;
    return Fail(fault);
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
    t_lastFault = IniWriteFault::None;
    if (!section || path.empty() || !ValidName(section))
        return Fail(IniWriteFault::BadText);
    if (key) {
        std::string_view k = TrimBlanks(key);
        if (!ValidName(key) || k.find('=') != std::string_view::npos || k.front() == '[')
            return Fail(IniWriteFault::BadText);
    }
    if (value && HasLineBreak(value))
        return Fail(IniWriteFault::BadText);

    std::lock_guard guard(WriteMutex());
    std::string target = ResolveTarget(path);
    // "<device>.lock" or "<folder>.lock" must never appear: refuse before the lock.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Fail(IniWriteFault::NotRegular);
    Fd lock(::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.Valid())
        return Fail(CreateFault(errno));
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return Fail(IniWriteFault::Io);
    }

    std::string text;
    bool exists = false;
    {
        Fd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.Valid()) {
            if (::fstat(fd.Get(), &st) != 0)
                return Fail(IniWriteFault::Io);
            if (!S_ISREG(st.st_mode))
                return Fail(IniWriteFault::NotRegular);
            if (ReadWhole(fd.Get(), text) != ReadStatus::Ok)
                return Fail(IniWriteFault::Io);
            exists = true;
        } else if (errno != ENOENT) {
            return Fail(IniWriteFault::Io);
        }
    }
    std::string_view sec = TrimBlanks(section);
    if (!Apply(text, sec, key, value))
        return true;
    if (exists && ReadOnlyFile(target, st))
        return Fail(IniWriteFault::ReadOnly);
    RemoveStaleTemps(target);
    return ReplaceFile(target, text, exists ? &st : nullptr);
}

IniWriteFault IniLastWriteFault() {
    return t_lastFault;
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
