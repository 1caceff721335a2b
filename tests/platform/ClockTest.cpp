#include "platform/Clock.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace norvex {
namespace {

TEST(InterruptibleSleep, StopRequestWakesEverySleeperAtOnce) {
    std::stop_source stop;
    constexpr int kSleepers = 3;
    std::latch started(kSleepers);
    std::vector<int> results(kSleepers, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSleepers; ++i) {
        threads.emplace_back([&, i] {
            started.count_down();
            results[i] = InterruptibleSleep(stop.get_token(), std::chrono::hours(1)) ? 1 : 0;
        });
    }
    started.wait();
    stop.request_stop();
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
}

TEST(InterruptibleSleep, ReturnsTrueWhenTheTimeIsUp) {
    std::stop_source stop;
    EXPECT_TRUE(InterruptibleSleep(stop.get_token(), std::chrono::milliseconds(1)));
    EXPECT_TRUE(InterruptibleSleep(std::stop_token(), std::chrono::milliseconds(0)));
    stop.request_stop();
    EXPECT_FALSE(InterruptibleSleep(stop.get_token(), std::chrono::hours(1)));
}

TEST(SystemClock, TicksForwardAndGivesLocalTime) {
    SystemClock c;
    uint64_t a = c.SteadyMs();
    EXPECT_TRUE(c.SleepFor(std::stop_token(), std::chrono::milliseconds(2)));
    EXPECT_GE(c.SteadyMs(), a + 2);
    std::tm now = c.LocalNow();
    EXPECT_GE(now.tm_year, 120);
    EXPECT_GE(now.tm_mday, 1);
}

TEST(Clock, InjectedClockIsUsedUntilRestored) {
    IClock *system = &Clock();
    test::FakeClock fake;
    {
        test::ScopedClock scoped(fake);
        EXPECT_EQ(&Clock(), &fake);
        uint64_t t0 = Clock().SteadyMs();
        EXPECT_TRUE(Clock().SleepFor(std::stop_token(), std::chrono::minutes(10)));
        EXPECT_EQ(Clock().SteadyMs(), t0 + 600000);
        std::stop_source stop;
        stop.request_stop();
        EXPECT_FALSE(Clock().SleepFor(stop.get_token(), std::chrono::seconds(1)));
        EXPECT_EQ(fake.Sleeps().size(), 2u);
    }
    EXPECT_EQ(&Clock(), system);
}

} // namespace
} // namespace norvex
