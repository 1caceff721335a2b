#include "core/RunnerLock.h"

#include "platform/FileIo.h"
#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace norvex {
namespace {

std::optional<RunnerRole> RoleInFile(int fd) {
    char buf[64] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return std::nullopt;
    std::string_view text(buf, static_cast<size_t>(n));
    for (RunnerRole r : {RunnerRole::Service, RunnerRole::Desktop})
        if (text.substr(0, std::string_view(RunnerRoleName(r)).size()) == RunnerRoleName(r))
            return r;
    return std::nullopt;
}

} // namespace

const char *RunnerRoleName(RunnerRole role) {
    return role == RunnerRole::Service ? "service" : "desktop";
}

std::string RunnerLock::PathFor(const std::string &settingsPath) {
    return settingsPath + ".runner";
}

RunnerLock::Result RunnerLock::TryAcquire(const std::string &settingsPath, RunnerRole role) {
    Result r;
    int fd = ::open(PathFor(settingsPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        r.err = errno;
        return r;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK) {
            r.outcome = Outcome::HeldByOther;
            r.holder = RoleInFile(fd);
        } else {
            r.err = err;
        }
        ::close(fd);
        return r;
    }
    std::string who = Format("%s %d\n", RunnerRoleName(role), static_cast<int>(::getpid()));
    if (::ftruncate(fd, 0) != 0 || !WriteAll(fd, who)) {
        r.err = errno;
        ::close(fd);
        return r;
    }
    r.outcome = Outcome::Acquired;
    r.lock.reset(new RunnerLock(fd));
    return r;
}

std::optional<RunnerRole> RunnerLock::Holder(const std::string &settingsPath) {
    int fd = ::open(PathFor(settingsPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<RunnerRole> holder;
    // A shared lock is refused only while someone holds the exclusive one.
    // A holder that has not written its name yet is taken for the service.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        holder = RoleInFile(fd).value_or(RunnerRole::Service);
    ::close(fd);
    return holder;
}

RunnerLock::~RunnerLock() {
    // Emptied first, so a stale file names nobody; the lock itself goes with the close.
    [[maybe_unused]] int rc = ::ftruncate(fd_, 0);
    ::close(fd_);
}

} // namespace norvex
