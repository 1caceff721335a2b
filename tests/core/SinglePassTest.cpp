// One pass of a kind at a time, with real worker threads: passes that block until they
// are released or stopped.
#include "core/SinglePass.h"
#include "core/WorkerThreads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace {

class SinglePassTest : public ::testing::Test {
protected:
    void SetUp() override { WorkerThreads::Instance().ResetForTests(); }
    void TearDown() override {
        Release();
        EXPECT_TRUE(passes.WaitIdle(std::chrono::seconds(10)));
    }

    // A pass named `name`: records its start and its end ("+name" / "-name stopped" or
    // "-name done") and waits for Release or its stop.
    SinglePass::Body Pass(std::string name) {
        return [this, name](std::stop_token stop) {
            std::unique_lock lock(m);
            log.push_back("+" + name);
            cv.notify_all();
            cv.wait(lock, stop, [this] { return released; });
            log.push_back("-" + name + (stop.stop_requested() ? " stopped" : " done"));
            cv.notify_all();
        };
    }
    void WaitLog(size_t n) {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return log.size() >= n; }))
            << log.size();
    }
    void Release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }

    std::mutex m;
    std::condition_variable_any cv;
    std::vector<std::string> log;
    bool released = false;
    SinglePass passes{"single-pass-test"};
};

TEST_F(SinglePassTest, RestartsInARowStopTheRunningPassAndRunTheLastOnce) {
    EXPECT_EQ(passes.Start(Pass("a")), SinglePass::Outcome::Started);
    WaitLog(1);
    {
        // Pass "a" cannot end while this lock is held: the restarts come in a row.
        std::lock_guard hold(m);
        EXPECT_EQ(passes.Start(Pass("b")), SinglePass::Outcome::Busy);
        EXPECT_EQ(passes.Restart(Pass("c")), SinglePass::Outcome::Queued);
        EXPECT_EQ(passes.Restart(Pass("d")), SinglePass::Outcome::Queued);
        EXPECT_EQ(passes.Restart(Pass("e")), SinglePass::Outcome::Queued);
    }
    WaitLog(3);
    Release();
    ASSERT_TRUE(passes.WaitIdle(std::chrono::seconds(10)));
    EXPECT_EQ(log, (std::vector<std::string>{"+a", "-a stopped", "+e", "-e done"}));
    EXPECT_EQ(passes.PassesStarted(), 2);
    EXPECT_EQ(passes.MostAtOnce(), 1);
    EXPECT_FALSE(passes.Running());
    // Idle again: a start runs at once.
    EXPECT_EQ(passes.Start(Pass("f")), SinglePass::Outcome::Started);
    WaitLog(6);
}

TEST_F(SinglePassTest, StopDropsTheQueuedPassAndTheProgramsStopEndsBoth) {
    passes.Start(Pass("a"));
    WaitLog(1);
    {
        std::lock_guard hold(m);
        passes.Restart(Pass("b"));
        passes.Stop();
    }
    ASSERT_TRUE(passes.WaitIdle(std::chrono::seconds(10)));
    EXPECT_EQ(log, (std::vector<std::string>{"+a", "-a stopped"}));

    passes.Start(Pass("c"));
    WaitLog(3);
    {
        std::lock_guard hold(m);
        passes.Restart(Pass("d"));
        WorkerThreads::Instance().RequestStopAll();
    }
    ASSERT_TRUE(passes.WaitIdle(std::chrono::seconds(10)));
    EXPECT_EQ(log.back(), "-c stopped") << "nothing runs after the program's stop";
    EXPECT_EQ(passes.Start(Pass("e")), SinglePass::Outcome::Stopping);
    WorkerThreads::Instance().ResetForTests();
}

} // namespace
} // namespace norvex
