#pragma once
// The history file of this program and what happens when it fails.  A writer that
// meets a corrupt or unreadable file moves it aside as "history.db.corrupt-DATE",
// starts a new one, copies into it the rows that can still be read, and says how many
// and where the old file is; a reader never moves nor changes a file, it reads what can
// be read and says what failed.  A read-only file is still read, and writes to it fail
// with one message; a full disk fails the write with a message, and reading goes on
// without a writable -shm.  Nothing here stops the rest of the program: a failed write
// is reported and dropped.
#include "history/HistoryStore.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace norvex {

class SqliteError;

// The file: the override (norvex-cli --history, NORVEX_HISTORY) when given; beside the
// executable for a portable install (norvex.ini there); beside the settings file when
// another settings file was named; otherwise $XDG_DATA_HOME/norvex/history.db.
std::string HistoryFilePath();
void SetHistoryFileOverride(const std::string &path); // empty clears it

enum class HistoryFault { Corrupt, Unreadable, ReadOnly, Full, Busy, Other };
// `path` (when given) lets an I/O error without errno be told as a full disk from the
// free space of the file's folder.
HistoryFault ClassifyHistoryError(const SqliteError &e, const std::string &path = {});

class HistoryFile {
public:
    // Messages are code page 936, one line each, for the user.
    using MessageFn = std::function<void(const std::string &)>;

    HistoryFile(std::string path, MessageFn onMessage);

    const std::string &Path() const { return path_; }
    // The open store, opening it on first use (nullptr when no file can be used; the
    // message has been given).
    HistoryStore *Store();
    // Stores the batch.  A corrupt file met on the way is moved aside and the batch
    // goes to the new one.  False when it was not stored (the message has been given).
    bool Write(const HistoryBatch &batch);
    // Runs `fn` on the store with the same handling of faults; false when it failed.
    bool Run(const std::function<void(HistoryStore &)> &fn);
    // Runs `fn` to read: an existing file is opened read-only (unless the store is open
    // already) and is never moved aside; a fault is reported and gives false.  A file
    // that does not exist yet is made, as Run does.
    bool Read(const std::function<void(HistoryStore &)> &fn);
    // Where the last corrupt file went; empty when none was moved.
    const std::string &MovedAside() const { return movedAside_; }

private:
    bool Open();
    // Closes the store and moves the file (and its -wal) aside; true when it moved.
    bool MoveAside();
    // After a move aside, with the new store open: copies what can be read of the old
    // file and says so.
    void SalvageMoved(HistoryFault fault);
    void Report(HistoryFault fault, const SqliteError &e);
    void Message(HistoryFault fault, const std::string &text);

    std::string path_;
    MessageFn onMessage_;
    std::unique_ptr<HistoryStore> store_;
    std::unique_ptr<HistoryStore> reader_; // Read's own read-only store
    bool salvagePending_ = false;
    HistoryFault salvageFault_ = HistoryFault::Corrupt;
    bool unusable_ = false; // could not be opened nor replaced: no more attempts
    std::string movedAside_;
    std::set<HistoryFault> reported_; // each fault is reported once until it clears
};

} // namespace norvex
