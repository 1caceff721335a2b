#pragma once
// Which process runs the monitors of one settings file: the one holding an exclusive
// lock on "<settings file>.runner" beside it, `norvex-cli serve` or the desktop program.
// The other one runs no passes of its own and reads the history instead, so nothing is
// checked twice.  The holder writes its role and process id into the file; the lock is
// the kernel's (flock), so it goes with the process, however that ends.
#include <memory>
#include <optional>
#include <string>

namespace norvex {

enum class RunnerRole { Service, Desktop };

// "service", "desktop".
const char *RunnerRoleName(RunnerRole role);

class RunnerLock {
public:
    enum class Outcome { Acquired, HeldByOther, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        std::unique_ptr<RunnerLock> lock; // when Acquired
        std::optional<RunnerRole> holder; // when HeldByOther and the file names it
        int err = 0;                      // errno when Failed
    };

    // The lock file of a settings file.
    static std::string PathFor(const std::string &settingsPath);
    // Takes the lock without waiting.
    static Result TryAcquire(const std::string &settingsPath, RunnerRole role);
    // Who holds the lock now; nullopt when nobody does (or the file cannot be read).
    static std::optional<RunnerRole> Holder(const std::string &settingsPath);

    ~RunnerLock(); // releases the lock
    RunnerLock(const RunnerLock &) = delete;
    RunnerLock &operator=(const RunnerLock &) = delete;

private:
    explicit RunnerLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace norvex
