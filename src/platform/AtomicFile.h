#pragma once
// Replacing a file so that a crash or a failed write never leaves it torn: the new
// bytes go to a temp file beside it ("<path>.tmpXXXXXX"), are flushed to the disk, and
// only then take the file's name in one rename; the folder is flushed after, so the new
// name survives a crash too.  Until the rename the old file is untouched.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace norvex {

struct AtomicWriteOptions {
    mode_t mode = 0600; // permission bits of the new file
    // Give the new file this owner when it is not this process's (e.g. the old file's
    // owner, for root writing a user's file).  A refused chown is not a failure.
    bool setOwner = false;
    uid_t uid = 0;
    gid_t gid = 0;
    // Only create: when something is at `path` already it stays, and that is success
    // (two processes making the same file both end up using the one that won).
    bool noReplace = false;
};

enum class AtomicWriteStep {
    Done,       // in place
    CreateTemp, // no temp file could be made in the folder
    Write,      // setting its mode, writing or flushing it failed
    Replace,    // it could not take the file's name
};

struct AtomicWriteResult {
    AtomicWriteStep step = AtomicWriteStep::Done;
    int err = 0; // errno of the failed step
    bool Ok() const { return step == AtomicWriteStep::Done; }
};

AtomicWriteResult WriteFileAtomically(const std::string &path, std::string_view data,
                                      const AtomicWriteOptions &options = {});

// Gives a finished, flushed file the name `to` in one step and flushes the folder.
bool RenameDurably(const std::string &from, const std::string &to);

// The folder part of a path: "." for a bare name, "/" for a file at the root.
std::string FolderOf(const std::string &path);

} // namespace norvex
