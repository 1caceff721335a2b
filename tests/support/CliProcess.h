#pragma once
// norvex-cli left running (serve): its stderr goes to a file read at any time.  The
// destructor kills a process still running.
#include <string>
#include <vector>

namespace norvex::test {

class CliProcess {
public:
    explicit CliProcess(std::vector<std::string> args);
    ~CliProcess();
    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    int Pid() const { return pid_; }
    std::string Err() const;
    void Signal(int sig) const;
    // Waits up to `ms` for the exit; its status, or -1 while still running (-2 when
    // killed by a signal).
    int Wait(int ms);
    // Waits up to `ms` until stderr holds `text`.
    bool WaitForErr(const std::string &text, int ms) const;

private:
    int pid_ = -1;
    std::string errPath_;
    int status_ = -1;
};

} // namespace norvex::test
