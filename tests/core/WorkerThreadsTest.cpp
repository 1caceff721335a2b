#include "core/WorkerThreads.h"

#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Logger.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

namespace norvex {
namespace {

class WorkerThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { WorkerThreads::Instance().ResetForTests(); }
    void TearDown() override {
        WorkerThreads::Instance().RequestStopAll();
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(30));
        WorkerThreads::Instance().ResetForTests();
    }
    WorkerThreads &wt = WorkerThreads::Instance();
};

TEST_F(WorkerThreadsTest, StopWakesEverySleeperAtOnce) {
    constexpr int kWorkers = 4;
    std::latch asleep(kWorkers);
    std::atomic<int> woken{0};
    for (int i = 0; i < kWorkers; ++i) {
        ASSERT_TRUE(wt.Start("sleeper", [&](std::stop_token stop) {
            asleep.count_down();
            // An hour: only the stop request can end this wait within the test.
            if (!InterruptibleSleep(stop, std::chrono::hours(1)))
                ++woken;
        }));
    }
    asleep.wait();
    EXPECT_EQ(wt.Running(), static_cast<size_t>(kWorkers));
    wt.RequestStopAll();
    EXPECT_TRUE(wt.Stopping());
    EXPECT_TRUE(HttpStopped());
    EXPECT_TRUE(wt.JoinAll(std::chrono::seconds(30)));
    EXPECT_EQ(woken.load(), kWorkers);
    EXPECT_EQ(wt.Running(), 0u);
}

TEST_F(WorkerThreadsTest, NothingStartsOnceStopping) {
    wt.RequestStopAll();
    bool ran = false;
    EXPECT_FALSE(wt.Start("late", [&](std::stop_token) { ran = true; }));
    EXPECT_TRUE(wt.JoinAll(std::chrono::milliseconds(0)));
    EXPECT_FALSE(ran);
}

TEST_F(WorkerThreadsTest, JoinAllIsBoundedAndDetachesStragglers) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::latch started(1);
    ASSERT_TRUE(wt.Start("stubborn", [released, &started](std::stop_token) {
        started.count_down();
        released.wait(); // ignores the stop token
    }));
    started.wait();
    wt.RequestStopAll();
    EXPECT_FALSE(wt.JoinAll(std::chrono::milliseconds(20)));
    EXPECT_EQ(wt.Running(), 1u);
    release.set_value();
    // The detached worker still reports its end.
    EXPECT_TRUE(wt.JoinAll(std::chrono::seconds(30)));
    EXPECT_EQ(wt.Running(), 0u);
}

TEST_F(WorkerThreadsTest, FinishedWorkersAreReapedAndFailuresContained) {
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(wt.Start("short", [&](std::stop_token) { ++ran; }));
    test::TempDir dir;
    Logger::Instance().SetStderr(false);
    ASSERT_TRUE(Logger::Instance().SetFile(dir.Path() + "norvex.log"));
    ASSERT_TRUE(wt.Start("throws", [](std::stop_token) { throw std::runtime_error("disk gone"); }));
    ASSERT_TRUE(wt.Start("throws-int", [](std::stop_token) { throw 42; }));
    EXPECT_TRUE(wt.JoinAll(std::chrono::seconds(30)));
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(wt.Running(), 0u);
    // The failure leaves a trace naming the worker.
    std::string log = dir.Read("norvex.log");
    Logger::Instance().ResetForTests();
    EXPECT_NE(log.find("error worker: throws stopped by an error: disk gone"), std::string::npos)
        << log;
    EXPECT_NE(log.find("error worker: throws-int stopped by an unknown error"), std::string::npos)
        << log;
}

TEST_F(WorkerThreadsTest, ResetAllowsStartingAgain) {
    wt.RequestStopAll();
    wt.JoinAll(std::chrono::seconds(1));
    wt.ResetForTests();
    EXPECT_FALSE(wt.Stopping());
    EXPECT_FALSE(HttpStopped());
    std::promise<bool> stopSeen;
    ASSERT_TRUE(wt.Start("again",
                         [&](std::stop_token stop) { stopSeen.set_value(stop.stop_requested()); }));
    EXPECT_FALSE(stopSeen.get_future().get());
    EXPECT_TRUE(wt.JoinAll(std::chrono::seconds(30)));
}

} // namespace
} // namespace norvex
