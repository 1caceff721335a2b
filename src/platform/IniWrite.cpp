#include "platform/Ini.h"

#include "platform/AtomicFile.h"
#include "platform/Fd.h"
#include "platform/IniText.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace norvex {
namespace {

using namespace ini;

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

} // namespace norvex
