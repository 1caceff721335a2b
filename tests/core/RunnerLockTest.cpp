#include "core/RunnerLock.h"

#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace norvex {
namespace {

using test::TempDir;

TEST(RunnerLockTest, OneRunnerPerSettingsFileAndItsNameIsKnown) {
    TempDir dir;
    const std::string ini = dir.Path() + "norvex.ini";
    EXPECT_EQ(RunnerLock::Holder(ini), std::nullopt);
    {
        RunnerLock::Result serve = RunnerLock::TryAcquire(ini, RunnerRole::Service);
        ASSERT_EQ(serve.outcome, RunnerLock::Outcome::Acquired);
        EXPECT_EQ(RunnerLock::Holder(ini), RunnerRole::Service);

        // Another process (the desktop program) is refused and learns who runs.
        pid_t pid = fork();
        if (pid == 0) {
            RunnerLock::Result desk = RunnerLock::TryAcquire(ini, RunnerRole::Desktop);
            bool ok = desk.outcome == RunnerLock::Outcome::HeldByOther && !desk.lock &&
                      desk.holder == RunnerRole::Service;
            _exit(ok ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // A second acquire in this process is refused too: one lock per file, not per process.
        EXPECT_EQ(RunnerLock::TryAcquire(ini, RunnerRole::Desktop).outcome,
                  RunnerLock::Outcome::HeldByOther);
    }
    // Released with its owner; the file then names nobody.
    EXPECT_EQ(RunnerLock::Holder(ini), std::nullopt);
    RunnerLock::Result desk = RunnerLock::TryAcquire(ini, RunnerRole::Desktop);
    ASSERT_EQ(desk.outcome, RunnerLock::Outcome::Acquired);
    EXPECT_EQ(RunnerLock::Holder(ini), RunnerRole::Desktop);

    // A lock file that cannot be made is a failure with its reason, not "held".
    RunnerLock::Result bad =
        RunnerLock::TryAcquire(dir.Path() + "no/such/dir/norvex.ini", RunnerRole::Service);
    EXPECT_EQ(bad.outcome, RunnerLock::Outcome::Failed);
    EXPECT_NE(bad.err, 0);
}

} // namespace
} // namespace norvex
