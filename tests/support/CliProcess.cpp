#include "CliProcess.h"
#include "TestPaths.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace norvex::test {

CliProcess::CliProcess(std::vector<std::string> args) {
    char errName[] = "/tmp/norvex-serve-err-XXXXXX";
    int errFd = ::mkstemp(errName);
    errPath_ = errName;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    args.insert(args.begin(), NORVEX_CLI_PATH);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, NORVEX_CLI_PATH, &fa, nullptr, argv.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&fa);
    ::close(errFd);
}

CliProcess::~CliProcess() {
    if (pid_ > 0 && status_ == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(errPath_.c_str());
}

std::string CliProcess::Err() const {
    std::string s;
    int fd = ::open(errPath_.c_str(), O_RDONLY);
    if (fd < 0)
        return s;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return s;
}

void CliProcess::Signal(int sig) const {
    if (pid_ > 0 && status_ == -1)
        ::kill(pid_, sig);
}

int CliProcess::Wait(int ms) {
    for (int waited = 0; status_ == -1 && pid_ > 0; waited += 10) {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -2;
            break;
        }
        if (waited >= ms)
            break;
        ::usleep(10000);
    }
    return status_;
}

bool CliProcess::WaitForErr(const std::string &text, int ms) const {
    for (int waited = 0; waited <= ms; waited += 20) {
        if (Err().find(text) != std::string::npos)
            return true;
        ::usleep(20000);
    }
    return false;
}

} // namespace norvex::test
