#include "core/WindowHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace norvex {
namespace {

class RecordingWindow : public WindowTarget {
public:
    void ArmTimer(int id, int ms) override { Record(id * 100000 + ms); }
    void KillTimerQueued(int id) override { Record(-id); }
    void Invalidate() override { Record(0); }
    void PostMessage(unsigned msg, intptr_t w, intptr_t l) override {
        Record(static_cast<int>(msg + w + l));
    }
    std::atomic<int> calls{0};
    std::atomic<bool> gone{false};
    std::atomic<int> callsAfterGone{0};
    bool logging = false;
    std::vector<int> log; // written only in the single-threaded test

private:
    void Record(int v) {
        if (gone)
            ++callsAfterGone;
        ++calls;
        if (logging)
            log.push_back(v);
    }
};

TEST(WindowHandle, ForwardsEveryCallWhileAttached) {
    RecordingWindow w;
    w.logging = true;
    WindowHandle h(&w);
    EXPECT_TRUE(h.Alive());
    h.SetTimer(1001, 600000 / 100000);
    h.KillTimer(1001);
    h.Invalidate();
    h.PostMessage(0x465, 1, 2);
    EXPECT_EQ(w.log, (std::vector<int>{1001 * 100000 + 6, -1001, 0, 0x465 + 3}));
}

TEST(WindowHandle, InertAfterDetachAndWhenEmpty) {
    RecordingWindow w;
    WindowHandle h(&w);
    WindowHandle copy = h;
    h.Detach();
    EXPECT_FALSE(copy.Alive());
    copy.SetTimer(1, 100);
    copy.KillTimer(1);
    copy.Invalidate();
    copy.PostMessage(0x401);
    EXPECT_EQ(w.calls.load(), 0);

    WindowHandle empty;
    EXPECT_FALSE(empty.Alive());
    empty.SetTimer(1, 1);
    empty.Detach();
}

// Workers hammer the handle while the window goes away: once Detach returns, no call
// reaches the window.
TEST(WindowHandle, NoCallReachesTheWindowAfterDetach) {
    RecordingWindow w;
    WindowHandle h(&w);
    constexpr int kWorkers = 4;
    std::latch running(kWorkers);
    std::atomic<bool> stop{false};
    std::atomic<long> attempts{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([h, &running, &stop, &attempts, i] {
            running.count_down();
            for (int n = 0; !stop; ++n, ++attempts) {
                switch ((n + i) % 4) {
                case 0:
                    h.SetTimer(1, 10);
                    break;
                case 1:
                    h.KillTimer(1);
                    break;
                case 2:
                    h.Invalidate();
                    break;
                default:
                    h.PostMessage(0x46E);
                    break;
                }
            }
        });
    }
    running.wait();
    while (w.calls.load() < 1000)
        std::this_thread::yield();
    h.Detach();
    w.gone = true;
    long atDetach = attempts.load();
    while (attempts.load() < atDetach + 4000)
        std::this_thread::yield();
    stop = true;
    for (auto &t : workers)
        t.join();
    EXPECT_EQ(w.callsAfterGone.load(), 0);
    EXPECT_FALSE(h.Alive());
}

} // namespace
} // namespace norvex
