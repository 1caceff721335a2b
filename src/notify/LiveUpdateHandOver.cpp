/*
 * Starts the updater and carries what it needs between it and the program it replaces. HandOver
 * copies the running executable into a fresh Del-prefixed folder under TempDir(), opens a pidfd on
 * its own process for the copy to inherit, and spawns the copy with the hand-over argument, the
 * endpoints file and, when given, a verdict pipe in its environment. In the updater, ParseHandOver
 * reads the argument back and WaitForProcessEnd polls the inherited pidfd. TakeUpdaterVerdictPipe
 * and SendUpdaterVerdict answer a caller blocked in AwaitUpdaterVerdict. StartProgram launches the
 * replaced program, and RemoveUpdaterCopy deletes the updater's own folder.
 */
#include "notify/LiveUpdateHandOver.h"

#include "notify/LiveUpdate.h"
#include "platform/Endpoints.h"
#include "platform/Fd.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "platform/PollWait.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Declared for EnvironmentWith and Spawn, which read the process environment directly.
extern char **environ;

namespace norvex {
namespace {

// mkdtemp appends six random characters to this prefix, and IsUpdaterFolder only accepts folder
// names that begin with it.
constexpr const char *kCopyPrefix = "Del";
// Names the number of the inherited write end of the verdict pipe in the updater's environment.
constexpr const char *kVerdictVariable = "NORVEX_UPDATE_VERDICT_FD";

// Returns -1 when the call fails; HandOver still writes that -1 into the hand-over, and the
// updater then has no process to wait for.
int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

std::string BaseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CopyFileTo(const std::string &from, const std::string &to, mode_t mode) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid())
        return false;
    // O_EXCL makes the copy fail rather than overwrite a file that is already at `to`.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!out.Valid())
        return false;
    bool ok = true;
    char buf[65536];
    // Full 64 KiB blocks are copied until a short read marks the end; a length that is an exact
    // multiple of the block ends after one more read that returns nothing.
    for (;;) {
        size_t n = 0;
        ok = ReadFull(in.Get(), buf, sizeof buf, n) && WriteAll(out.Get(), buf, n);
        if (!ok || n < sizeof buf)
            break;
    }
    // Executing a file that some descriptor still holds for writing fails (ETXTBSY).
    return out.Close() && ok;
}

// Names are appended to `dir` as they stand, so `dir` must end in '/'; only plain entries are
// unlinked before the folder itself is removed.
void RemoveFolder(const std::string &dir) {
    if (DIR *dp = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(dp)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            ::unlink((dir + e->d_name).c_str());
        }
        ::closedir(dp);
    }
    ::rmdir(dir.c_str());
}

// The environment with NAME=value put in place of any NAME already there.
std::vector<std::string> EnvironmentWith(const std::string &name, const std::string &value) {
    // Every entry not starting with "NAME=" is kept in order and the new pair goes last, so NAME
    // appears once.
    std::vector<std::string> env;
    std::string prefix = name + "=";
    for (char **e = environ; e && *e; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0)
            env.emplace_back(*e);
    env.push_back(prefix + value);
    return env;
}

// argv and envp point into the caller's strings, which outlive the call; a null `env` passes this
// process's environment on. The child is never waited for.
bool Spawn(const std::string &path, const std::vector<std::string> &args,
           const std::vector<std::string> *env) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    if (env) {
        for (const std::string &e : *env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(),
                           env ? envp.data() : environ);
    return rc == 0;
}

// The updater's private folder: a direct child of the temporary directory named by
// the hand-over; nothing else is ever removed.
bool IsUpdaterFolder(const std::string &dir) {
    // With TempDir() giving "/tmp/": "/tmp/DelAb12Cd/" passes, while "/tmp/DelAb12Cd/sub/",
    // "/tmp/Other/" and "/tmp/" itself fail.
    std::string temp = TempDir();
    if (dir.size() <= temp.size() || dir.compare(0, temp.size(), temp) != 0)
        return false;
    std::string name = dir.substr(temp.size());
    if (name.empty() || name.back() != '/')
        return false;
    name.pop_back();
    return name.rfind(kCopyPrefix, 0) == 0 && name.find('/') == std::string::npos;
}

} // namespace

// The old path goes last and unquoted, so blanks in it survive only because ParseHandOver takes
// everything after the marker.
std::string HandOverCommandLine(const std::string &copyPath, int handle,
                                const std::string &oldPath) {
    return Format("%s %d$temp$%s", copyPath.c_str(), handle, oldPath.c_str());
}

bool ParseHandOver(std::string_view commandLine, int &handle, std::string &oldPath) {
    size_t marker = commandLine.find(kUpdateMarker);
    if (marker == std::string_view::npos)
        return false;
    std::string_view path = commandLine.substr(marker + std::strlen(kUpdateMarker));
    if (path.empty())
        return false;
    // Walks back over the digits just before the marker. "/tmp/DelX/norvex 7$temp$/opt/n/norvex"
    // gives handle 7 and oldPath "/opt/n/norvex". "-1$temp$…" is negative and keeps -1, and more
    // than nine digits also keep -1, so n stays within int.
    size_t digits = marker;
    while (digits > 0 && commandLine[digits - 1] >= '0' && commandLine[digits - 1] <= '9')
        --digits;
    bool negative = digits > 0 && commandLine[digits - 1] == '-';
    handle = -1;
    if (digits < marker && marker - digits <= 9 && !negative) {
        int n = 0;
        for (size_t i = digits; i < marker; ++i)
            n = n * 10 + (commandLine[i] - '0');
        handle = n;
    }
    oldPath.assign(path);
    return true;
}

HandOverResult HandOver(const std::vector<std::string> &extraArgs, int verdictFd) {
    HandOverResult r;
    std::string exePath = ExecutablePath();
    if (exePath.empty()) {
        r.error = "找不到正在运行的程序，无法更新。";
        return r;
    }
    // mkdtemp replaces the trailing XXXXXX in place, so `pattern` then names the created folder.
    std::string pattern = TempDir() + kCopyPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        r.error = "无法在临时目录中为更新程序建立文件夹，原来的程序没有改变。";
        return r;
    }
    std::string dir = pattern + "/";
    r.copyPath = dir + BaseName(exePath);
    if (!CopyFileTo(exePath, r.copyPath, 0700)) {
        RemoveFolder(dir);
        r.error = "无法复制程序，原来的程序没有改变。";
        return r;
    }
    // The updater inherits this handle and learns from it when this process has ended.
    int pidfd = PidfdOpen(::getpid());
    // pidfd_open sets close-on-exec, so the flag is cleared here for the spawned copy to inherit
    // the handle.
    if (pidfd >= 0)
        ::fcntl(pidfd, F_SETFD, 0);
    r.commandLine = HandOverCommandLine(r.copyPath, pidfd, exePath);

    std::vector<std::string> args{r.copyPath};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // The spawned copy gets the same hand-over as r.commandLine, but split into argv with
    // `extraArgs` before it.
    args.push_back(Format("%d$temp$%s", pidfd, exePath.c_str()));
    std::vector<std::string> env = EnvironmentWith("NORVEX_ENDPOINTS", EndpointsFilePath());
    // A verdict variable that this process itself inherited is dropped, so the updater never sees
    // a stale pipe number.
    std::erase_if(env, [](const std::string &e) {
        return e.rfind(std::string(kVerdictVariable) + "=", 0) == 0;
    });
    // The pipe is inheritable only for the spawn, so later children of this process do not hold
    // its write end open and hide the end of file from the reader.
    if (verdictFd >= 0) {
        ::fcntl(verdictFd, F_SETFD, 0);
        env.push_back(Format("%s=%d", kVerdictVariable, verdictFd));
    }
    bool started = Spawn(r.copyPath, args, &env);
    if (verdictFd >= 0)
        ::fcntl(verdictFd, F_SETFD, FD_CLOEXEC);
    if (pidfd >= 0)
        ::close(pidfd);
    // The folder with the copy is removed again, so a failed start leaves nothing in the temporary
    // directory.
    if (!started) {
        RemoveFolder(dir);
        r.error = "无法启动更新程序，原来的程序没有改变。";
        return r;
    }
    r.ok = true;
    return r;
}

// The updater runs from its private folder, so its settings file is the one beside the copy.
void UseUpdaterSettings() {
    if (IsUpdaterProcess())
        SetSettingsFileOverride(ExecutableDir() + "norvex.ini");
}

bool IsProcessHandle(int fd) {
    if (fd < 0)
        return false;
    // A descriptor counts as a process handle when its fdinfo entry has a line starting "Pid:"; a
    // descriptor that is not open has no entry and yields false.
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pid:", 0) == 0)
            return true;
    return false;
}

WaitResult WaitForProcessEnd(int pidfd, std::chrono::milliseconds timeout, std::stop_token stop) {
    if (!IsProcessHandle(pidfd))
        return WaitResult::kEnded;
    const int ms = static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
    // A pidfd becomes readable when its process ends.
    switch (WaitForEvents(pidfd, POLLIN, ms, stop)) {
    case PollWait::Stopped:
        return WaitResult::kStopped;
    case PollWait::TimedOut:
        return WaitResult::kTimedOut;
    default: // ended, or a handle that cannot be waited on
        return WaitResult::kEnded;
    }
}

bool StartProgram(const std::string &path) {
    return Spawn(path, {path}, nullptr);
}

// Deletes only when the running copy's folder passes IsUpdaterFolder, so an updater started from
// anywhere else removes nothing.
void RemoveUpdaterCopy() {
    if (!IsUpdaterProcess())
        return;
    std::string dir = ExecutableDir();
    if (IsUpdaterFolder(dir))
        RemoveFolder(dir);
}

UpdaterVerdict AwaitUpdaterVerdict(int readFd, std::chrono::milliseconds bound,
                                   std::stop_token stop) {
    const int ms = static_cast<int>(std::min<long long>(bound.count(), INT_MAX));
    // The pipe is readable both when a byte arrives and when every write end is closed.
    if (WaitForEvents(readFd, POLLIN, ms, stop) != PollWait::Ready)
        return UpdaterVerdict::kNoAnswer;
    char verdict = 0;
    ssize_t n;
    do
        n = ::read(readFd, &verdict, 1);
    while (n < 0 && errno == EINTR);
    // A read of 0 bytes is end of file: the updater closed the pipe or ended without writing.
    if (n != 1)
        return UpdaterVerdict::kRefused; // ended without a word
    // Any byte other than '1' counts as a refusal.
    return verdict == '1' ? UpdaterVerdict::kVerified : UpdaterVerdict::kRefused;
}

int TakeUpdaterVerdictPipe() {
    // Only a whole decimal of 3 or more, so not a standard stream, that names an open FIFO is
    // taken. The variable is removed either way, so the programs the updater starts do not see it.
    const char *text = std::getenv(kVerdictVariable);
    if (!text || !*text)
        return -1;
    char *end = nullptr;
    long fd = std::strtol(text, &end, 10);
    ::unsetenv(kVerdictVariable);
    struct stat st {};
    if (*end || fd < 3 || fd > INT_MAX || ::fstat(static_cast<int>(fd), &st) != 0 ||
        !S_ISFIFO(st.st_mode))
        return -1;
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    // A caller that stopped waiting must not end the updater with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    return static_cast<int>(fd);
}

void SendUpdaterVerdict(int &fd, bool verified) {
    if (fd < 0)
        return;
    // Setting `fd` to -1 makes any later call do nothing, so the verdict is sent at most once.
    WriteAll(fd, verified ? "1" : "0");
    ::close(fd);
    fd = -1;
}

} // namespace norvex
