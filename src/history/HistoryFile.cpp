/*
 * Chooses the history database path and wraps HistoryStore so that SQLite failures become
 * classified faults and one-line user messages, never stopping the program. Open creates the store
 * lazily. When that fails, it either falls back to opening the file read-only, or moves a damaged
 * file aside and retries once, salvaging rows into the new file. Run and Write go through Open and
 * retry once after corruption, while Read uses its own read-only store and never moves files.
 * reported_ limits messages to one per fault until a successful Write clears Full or Busy, and
 * unusable_ ends all attempts for the run.
 */
#include "history/HistoryFile.h"

#include "history/HistorySalvage.h"
#include "history/SqliteError.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Clock.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace norvex {
namespace {

// The override path, set and read under g_overrideMutex so that HistoryFilePath may run on any
// thread.
std::mutex g_overrideMutex;
std::string g_override;

bool Exists(const std::string &path) {
    struct stat st;
    // lstat, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Today() {
    // The local date, used only in the name of a moved-aside file.
    const std::tm tm = Clock().LocalNow();
    return Format("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

} // namespace

void SetHistoryFileOverride(const std::string &path) {
    std::lock_guard lock(g_overrideMutex);
    g_override = path;
}

std::string HistoryFilePath() {
    {
        std::lock_guard lock(g_overrideMutex);
        // Precedence: the override, then NORVEX_HISTORY, then a portable install, then another
        // settings profile, then the data folder.
        if (!g_override.empty())
            return g_override;
    }
    if (const char *env = std::getenv("NORVEX_HISTORY"); env && *env)
        return env;
    std::string portable = ExecutableDir() + "norvex.ini";
    if (Exists(portable))
        return ExecutableDir() + "history.db";
    // Another settings file (--ini, NORVEX_INI) is another profile: its own history.
    if (SettingsFilePath() != ConfigDir() + "norvex.ini")
        return SettingsDir() + "history.db";
    return DataDir() + "history.db";
}

namespace {

// No room left for this user in the folder of `path`.
bool FolderFull(const std::string &path) {
    if (path.empty())
        return false;
    // The folder keeps its trailing slash; a bare file name means the current folder.
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct statvfs fs {};
    // A failed statvfs counts as not full; f_bavail counts the blocks available to unprivileged
    // users.
    return ::statvfs(dir.c_str(), &fs) == 0 && fs.f_bavail == 0;
}

} // namespace

HistoryFault ClassifyHistoryError(const SqliteError &e, const std::string &path) {
    // Classification uses the primary result code, so extended codes fall into their base case.
    switch (e.primary()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return HistoryFault::Corrupt;
    // On a full disk SQLite cannot make or grow the -shm and says "cannot open" or
    // "read-only": the full disk is what the user must hear of (and a sound file is
    // never moved aside for it).
    case SQLITE_CANTOPEN:
        return FolderFull(path) ? HistoryFault::Full : HistoryFault::Unreadable;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return FolderFull(path) ? HistoryFault::Full : HistoryFault::ReadOnly;
    case SQLITE_FULL:
        return HistoryFault::Full;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return HistoryFault::Busy;
    case SQLITE_IOERR:
        // I/O errors are refined by the errno SQLite recorded; without a telling errno, the free
        // space of the folder decides.
        if (e.sysErrno() == ENOSPC || e.sysErrno() == EDQUOT)
            return HistoryFault::Full;
        if (e.sysErrno() == EROFS)
            return HistoryFault::ReadOnly;
        return FolderFull(path) ? HistoryFault::Full : HistoryFault::Other;
    default:
        return HistoryFault::Other;
    }
}

HistoryFile::HistoryFile(std::string path, MessageFn onMessage)
    : path_(std::move(path)), onMessage_(std::move(onMessage)) {}

void HistoryFile::Message(HistoryFault fault, const std::string &text) {
    // insert fails for a fault already reported, which suppresses repeats until Write erases that
    // fault.
    if (!reported_.insert(fault).second)
        return;
    if (onMessage_)
        onMessage_(text);
}

void HistoryFile::Report(HistoryFault fault, const SqliteError &e) {
    // Corrupt, Unreadable and Other share the generic message carrying SQLite's text.
    switch (fault) {
    case HistoryFault::ReadOnly:
        Message(fault, Format("历史记录数据库 %s 是只读的，新的记录不会保存。", path_.c_str()));
        break;
    case HistoryFault::Full:
        Message(fault, Format("磁盘已满，历史记录未能写入 %s。", path_.c_str()));
        break;
    case HistoryFault::Busy:
        Message(fault, Format("历史记录数据库 %s 长时间被其他程序占用，本次记录未能保存。",
                              path_.c_str()));
        break;
    default:
        Message(fault, Format("历史记录数据库 %s 出错：%s", path_.c_str(), e.what()));
        break;
    }
}

bool HistoryFile::MoveAside() {
    // The store is closed before the rename so that no handle still points at the moved file.
    store_.reset();
    std::string base = path_ + ".corrupt-" + Today();
    // The name is the path plus ".corrupt-" and the local date, with "-2", "-3" and so on appended
    // while that name exists.
    std::string target = base;
    for (int n = 2; Exists(target) && n < 1000; ++n)
        target = base + Format("-%d", n);
    // If the rename fails, nothing else is touched and the caller treats the file as not moved.
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return false;
    // The -wal belongs to the moved file; a stale -shm would confuse the new one.
    std::string wal = path_ + "-wal";
    if (Exists(wal))
        ::rename(wal.c_str(), (target + "-wal").c_str());
    ::unlink((path_ + "-shm").c_str());
    movedAside_ = target;
    return true;
}

void HistoryFile::SalvageMoved(HistoryFault fault) {
    // Cleared before salvaging so each move aside is salvaged at most once. The caller must have
    // store_ open, because rows are copied into store_->Db().
    salvagePending_ = false;
    SalvageResult saved = SalvageHistory(movedAside_, store_->Db());
    if (!onMessage_)
        return;
    const char *what = fault == HistoryFault::Corrupt ? "已损坏" : "无法读取";
    if (saved.rows > 0)
        onMessage_(
            Format("历史记录数据库%s，已移至 %s；从中救回了 %lld 条记录，放进了新建的数据库。",
                   what, movedAside_.c_str(), static_cast<long long>(saved.rows)));
    else
        onMessage_(Format("历史记录数据库%s，已移至 %s，其中没有能读出的记录；已新建了一个数据库。",
                          what, movedAside_.c_str()));
}

bool HistoryFile::Open() {
    // An open store is reused, and a file marked unusable is not retried for the rest of the run.
    if (store_)
        return true;
    if (unusable_)
        return false;
    // The second pass happens only after a successful move aside, against a fresh file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            store_ = std::make_unique<HistoryStore>(path_);
            // Once the writable store exists, Read's separate read-only store is dropped and Read
            // uses store_.
            reader_.reset();
            if (salvagePending_)
                SalvageMoved(salvageFault_);
            if (store_->ReadOnly())
                Message(HistoryFault::ReadOnly,
                        Format("历史记录数据库 %s 是只读的，新的记录不会保存。", path_.c_str()));
            return true;
        } catch (const SqliteError &e) {
            store_.reset();
            HistoryFault fault = ClassifyHistoryError(e, path_);
            bool readable = Exists(path_) && ::access(path_.c_str(), R_OK) == 0;
            if (readable && (fault == HistoryFault::ReadOnly || fault == HistoryFault::Full ||
                             fault == HistoryFault::Unreadable)) {
                // The file may be sound but cannot be changed here (a folder where its
                // -wal cannot be made, a full disk before WAL mode was set): read it as
                // it is.  What cannot even be read is handled below.
                try {
                    store_ = std::make_unique<HistoryStore>(path_, true);
                    // A full disk is reported as Full; every other fault that reaches this
                    // fallback is reported as read-only.
                    Report(fault == HistoryFault::Full ? fault : HistoryFault::ReadOnly, e);
                    return true;
                } catch (const SqliteError &) {
                    store_.reset();
                }
            }
            // An Unreadable fault means damage only when the file exists, so failing to create a
            // missing file never triggers a move aside.
            bool damaged = fault == HistoryFault::Corrupt ||
                           (fault == HistoryFault::Unreadable && Exists(path_));
            // Only the first attempt may move the file; a failure after the move, or a failed
            // move, marks the history unusable.
            if (attempt == 0 && damaged && MoveAside()) {
                salvagePending_ = true;
                salvageFault_ = fault == HistoryFault::Corrupt ? fault : HistoryFault::Unreadable;
                continue;
            }
            unusable_ = true;
            if (onMessage_)
                onMessage_(Format(damaged ? "历史记录数据库 %s 已损坏或无法读取，也无法移走，"
                                            "本次运行不再记录历史：%s"
                                          : "无法打开历史记录数据库 %s，本次运行不再记录历史：%s",
                                  path_.c_str(), e.what()));
            return false;
        }
    }
    return false;
}

HistoryStore *HistoryFile::Store() {
    return Open() ? store_.get() : nullptr;
}

bool HistoryFile::Run(const std::function<void(HistoryStore &)> &fn) {
    // If the first call of fn throws a corruption fault and the file is moved aside, fn runs again
    // in full against the new store, so it must be safe to repeat.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Open())
            return false;
        try {
            fn(*store_);
            return true;
        } catch (const SqliteError &e) {
            HistoryFault fault = ClassifyHistoryError(e, path_);
            // Faults other than corruption are reported but leave the store open for the next
            // call.
            if (fault == HistoryFault::Corrupt && attempt == 0) {
                if (MoveAside()) {
                    salvagePending_ = true;
                    salvageFault_ = fault;
                    continue;
                }
                store_.reset();
                unusable_ = true;
            }
            Report(fault, e);
            return false;
        }
    }
    return false;
}

bool HistoryFile::Read(const std::function<void(HistoryStore &)> &fn) {
    // With no file yet and no store, Read goes through Run so that Open creates the file.
    if (!store_ && !Exists(path_))
        return Run(fn);
    try {
        // The read-only store is kept across calls until Open replaces it with the writable one.
        if (!store_ && !reader_)
            reader_ = std::make_unique<HistoryStore>(path_, true);
        fn(store_ ? *store_ : *reader_);
        return true;
    } catch (const SqliteError &e) {
        HistoryFault fault = ClassifyHistoryError(e, path_);
        // Corrupt and unreadable faults get a message saying only part was read and the file is
        // unchanged, reported once per fault.
        if (fault == HistoryFault::Corrupt || fault == HistoryFault::Unreadable)
            Message(fault,
                    Format("历史记录数据库 %s 有损坏的部分，只读出了其余的记录（文件没有改动）：%s",
                           path_.c_str(), e.what()));
        else
            Report(fault, e);
        return false;
    }
}

bool HistoryFile::Write(const HistoryBatch &batch) {
    bool ok = Run([&](HistoryStore &s) { s.Add(batch); });
    if (ok) {
        // A full disk or a busy file that cleared is reported again if it comes back.
        reported_.erase(HistoryFault::Full);
        reported_.erase(HistoryFault::Busy);
    }
    return ok;
}

} // namespace norvex
