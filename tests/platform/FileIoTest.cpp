// The shared low-level helpers: reads and writes that survive signals and short
// transfers on a real pipe, and the atomic file replacement on a real folder.
#include "platform/FileIo.h"
#include "platform/AtomicFile.h"
#include "platform/Fd.h"
#include "platform/PollWait.h"

#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace norvex {
namespace {

using test::TempDir;

std::atomic<int> g_signals{0};
void CountSignal(int) {
    g_signals.fetch_add(1, std::memory_order_relaxed);
}

// A handler installed without SA_RESTART, so a blocked read() or write() returns
// early (EINTR, or a short count) whenever the signal arrives.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction sa {};
        sa.sa_handler = CountSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        ::sigaction(SIGUSR1, &sa, &old_);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

TEST(FileIoTest, ReadAndWriteThroughPipeUnderSignalsLoseNothing) {
    InterruptingSignal handler;
    g_signals = 0;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    Fd readEnd(p[0]), writeEnd(p[1]);
    // Many times the pipe's buffer: the writer blocks, the reader gets short reads.
    const std::string data = Pattern(8u << 20);
    std::string got(data.size(), '\0');
    size_t gotCount = 0;
    bool readOk = false, writeOk = false;
    std::atomic<int> finished{0};

    std::thread reader([&] {
        readOk = ReadFull(readEnd.Get(), got.data(), got.size(), gotCount);
        ++finished;
    });
    std::thread writer([&] {
        writeOk = WriteAll(writeEnd.Get(), data);
        ++finished;
    });
    // Both threads are joined only after the signaller has stopped: the id of an ended
    // thread stays valid until it is joined, and pthread_kill on a joined one would
    // touch freed memory.
    std::thread signaller([&] {
        while (finished.load() < 2) {
            ::pthread_kill(reader.native_handle(), SIGUSR1);
            ::pthread_kill(writer.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    signaller.join();
    writer.join();
    reader.join();

    EXPECT_TRUE(writeOk);
    EXPECT_TRUE(readOk);
    EXPECT_EQ(gotCount, data.size());
    EXPECT_TRUE(got == data);
    EXPECT_GT(g_signals.load(), 0);
}

// The one poll() wait: data, time, a stop request, signals that interrupt poll() and a
// descriptor that is not open each end it the way the callers expect.
TEST(FileIoTest, WaitForEventsEndsOnDataTimeStopOrABadDescriptor) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    Fd readEnd(p[0]), writeEnd(p[1]);
    std::stop_source never;
    short revents = 0;
    EXPECT_EQ(WaitForEvents(readEnd.Get(), POLLIN, 50, never.get_token()), PollWait::TimedOut);
    EXPECT_EQ(WaitForEvents(readEnd.Get(), POLLIN, 0, never.get_token()), PollWait::TimedOut);
    ASSERT_TRUE(WriteAll(writeEnd.Get(), "x"));
    EXPECT_EQ(WaitForEvents(readEnd.Get(), POLLIN, 50, never.get_token(), &revents),
              PollWait::Ready);
    EXPECT_TRUE(revents & POLLIN);
    char byte;
    ASSERT_EQ(::read(readEnd.Get(), &byte, 1), 1);

    // Signals without SA_RESTART hit the waiting thread, then the data comes: the wait
    // goes on through every interrupted poll() and ends ready.
    {
        InterruptingSignal handler;
        g_signals = 0;
        std::atomic<bool> waiting{false};
        PollWait result = PollWait::Failed;
        std::thread waiter([&] {
            waiting = true;
            result = WaitForEvents(readEnd.Get(), POLLIN, 30000, never.get_token());
        });
        while (!waiting)
            std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            ::pthread_kill(waiter.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(WriteAll(writeEnd.Get(), "y"));
        waiter.join();
        EXPECT_EQ(result, PollWait::Ready);
        EXPECT_GT(g_signals.load(), 0);
        ASSERT_EQ(::read(readEnd.Get(), &byte, 1), 1);
    }

    // A stop request from another thread ends a long wait.
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_EQ(WaitForEvents(readEnd.Get(), POLLIN, 30000, stop.get_token()), PollWait::Stopped);
    stopper.join();

    // A number that is no open descriptor is reported at once, not waited on.
    const int closed = readEnd.Release();
    ::close(closed);
    EXPECT_EQ(WaitForEvents(closed, POLLIN, 30000, never.get_token(), &revents), PollWait::Ready);
    EXPECT_TRUE(revents & POLLNVAL);
}

TEST(FileIoTest, ReadToEndStopsAtItsLimitAndReadFullAtTheEnd) {
    struct Case {
        size_t written, limit;
        bool ok;
    } cases[] = {{0, 0, true},         {10, 10, true},        {11, 10, false},
                 {70000, 70000, true}, {70001, 70000, false}, {5, static_cast<size_t>(-1), true}};
    for (const Case &c : cases) {
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        Fd readEnd(p[0]);
        const std::string data = Pattern(c.written);
        std::thread writer([&, w = Fd(p[1])]() { EXPECT_TRUE(WriteAll(w.Get(), data)); });
        std::string out = "x";
        EXPECT_EQ(ReadToEnd(readEnd.Get(), out, c.limit), c.ok) << c.written << " " << c.limit;
        writer.join();
        if (c.ok) {
            EXPECT_TRUE(out == "x" + data);
        }
    }
    // Fewer bytes than asked: ReadFull stops at the end and says how many came.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    Fd readEnd(p[0]);
    {
        Fd w(p[1]);
        ASSERT_TRUE(WriteAll(w.Get(), "abc", 3));
    }
    char buf[8];
    size_t n = 99;
    EXPECT_TRUE(ReadFull(readEnd.Get(), buf, sizeof buf, n));
    EXPECT_EQ(n, 3u);
}

std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> out;
    DIR *d = ::opendir(dir.c_str());
    while (const dirent *e = d ? ::readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            out.push_back(n);
    }
    if (d)
        ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AtomicFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemp) {
    TempDir dir;
    const std::string path = dir.Write("a.ini", "old contents\r\n");
    // A file size limit makes write() fail part-way (EFBIG) in a child process.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4, 4};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            ::_exit(10);
        AtomicWriteResult r = WriteFileAtomically(path, std::string(100000, 'n'));
        ::_exit(r.step == AtomicWriteStep::Write && r.err == EFBIG ? 0 : 11);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(dir.Read("a.ini"), "old contents\r\n");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"a.ini"});
}

TEST(AtomicFileTest, ReplacesCreatesAndRefusesAsAsked) {
    TempDir dir;
    const std::string path = dir.Path() + "f";
    AtomicWriteOptions mode0640;
    mode0640.mode = 0640;
    ASSERT_TRUE(WriteFileAtomically(path, "one", mode0640).Ok());
    EXPECT_EQ(dir.Read("f"), "one");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_TRUE(WriteFileAtomically(path, "two").Ok());
    EXPECT_EQ(dir.Read("f"), "two");

    // Create-only: an existing file wins and stays as it is.
    AtomicWriteOptions createOnly;
    createOnly.noReplace = true;
    EXPECT_TRUE(WriteFileAtomically(path, "three", createOnly).Ok());
    EXPECT_EQ(dir.Read("f"), "two");
    EXPECT_TRUE(WriteFileAtomically(dir.Path() + "g", "new", createOnly).Ok());
    EXPECT_EQ(dir.Read("g"), "new");

    // A folder in the way: the rename fails, the temp file goes.
    ASSERT_EQ(::mkdir((dir.Path() + "d").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir.Path() + "d/x").c_str(), 0700), 0);
    AtomicWriteResult r = WriteFileAtomically(dir.Path() + "d", "x");
    EXPECT_EQ(r.step, AtomicWriteStep::Replace);
    // No folder to put the temp file in.
    EXPECT_EQ(WriteFileAtomically(dir.Path() + "none/f", "x").step, AtomicWriteStep::CreateTemp);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"d", "f", "g"}));

    ASSERT_TRUE(RenameDurably(dir.Path() + "g", dir.Path() + "h"));
    EXPECT_EQ(dir.Read("h"), "new");
    EXPECT_FALSE(RenameDurably(dir.Path() + "g", dir.Path() + "h"));
}

TEST(FdTest, ClosesOnceAndHandsOnByMove) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    {
        Fd a(p[0]);
        Fd b(std::move(a));
        EXPECT_FALSE(a.Valid());
        EXPECT_EQ(b.Get(), p[0]);
        Fd c;
        c = std::move(b);
        EXPECT_EQ(c.Get(), p[0]);
    }
    EXPECT_EQ(::fcntl(p[0], F_GETFD), -1); // closed when its last owner went
    Fd w(p[1]);
    int raw = w.Release();
    EXPECT_FALSE(w.Valid());
    EXPECT_EQ(::fcntl(raw, F_GETFD) >= 0, true);
    w.Reset(raw);
    EXPECT_TRUE(w.Close());
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

} // namespace
} // namespace norvex
