#pragma once
// The hand-over between the running program and its updater: a copy of the executable
// in a private folder of the temporary directory, started with the command line
// "%s %d$temp$%s" (copy, handle of the old process, old executable's path).  The handle
// is a pidfd of the old process that the updater inherits; the updater waits on it
// instead of retrying deletes.
#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// "%s %d$temp$%s": the old path is kept unquoted up to the end.
std::string HandOverCommandLine(const std::string &copyPath, int handle,
                                const std::string &oldPath);
// Reads a hand-over command line back: the old path is everything after the first
// marker, the handle the decimal number just before it (-1 when there is none).
// False when the marker is missing or no path follows it.
bool ParseHandOver(std::string_view commandLine, int &handle, std::string &oldPath);

struct HandOverResult {
    bool ok = false;
    std::string error;       // for the user: why it failed (nothing was changed)
    std::string copyPath;    // the updater's executable
    std::string commandLine; // as HandOverCommandLine builds it
};

// Copies the running executable into a new private folder of the temporary directory
// and starts the copy as the updater; the caller then ends the program.
// `extraArgs` go between the copy's path and the hand-over argument (the command-line
// tool passes its subcommand there).  The updater gets NORVEX_ENDPOINTS set to this
// process's endpoints file, so it asks the same update server.
// `verdictFd`, when given, is the write end of a pipe that the updater inherits: it
// writes its verdict there (see AwaitUpdaterVerdict).  The caller closes its copy after
// the hand-over.
HandOverResult HandOver(const std::vector<std::string> &extraArgs = {}, int verdictFd = -1);

// The updater's verdict for a caller that waits for it (the command line) instead of
// ending at once: one byte on the pipe once the download was checked ("1": signed and
// about to replace the old program) or refused ("0").  An updater that ends without a
// word is a refusal too.
enum class UpdaterVerdict { kVerified, kRefused, kNoAnswer };
// In the caller: waits at most `bound` for the verdict on the pipe's read end.
UpdaterVerdict AwaitUpdaterVerdict(int readFd, std::chrono::milliseconds bound,
                                   std::stop_token stop = {});
// In an updater: the inherited verdict pipe (kept from the programs it starts), or -1.
int TakeUpdaterVerdictPipe();
// In an updater: writes the verdict once and closes the pipe; -1 afterwards.
void SendUpdaterVerdict(int &fd, bool verified);

// In an updater: points the settings file at "norvex.ini" beside the updater's copy
// (created with its defaults when missing).  Call at start, before loading settings;
// does nothing in an ordinary instance.
void UseUpdaterSettings();

enum class WaitResult { kEnded, kTimedOut, kStopped };
// Waits until the process behind `pidfd` has ended, at most `timeout`.  A value that is
// not a process handle counts as ended (there is nothing to wait for).
WaitResult WaitForProcessEnd(int pidfd, std::chrono::milliseconds timeout,
                             std::stop_token stop = {});
// True when `fd` is an open pidfd.
bool IsProcessHandle(int fd);

// Starts `path` with the path alone as its command line; false when it could not start.
bool StartProgram(const std::string &path);

// In an updater: removes the updater's copy and its private folder (the platform has
// no delete-on-close for a running executable).  Call when the updater is done.
void RemoveUpdaterCopy();

} // namespace norvex
