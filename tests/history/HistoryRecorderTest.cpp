/*
 * Tests HistoryRecorder in its two forms: a background writer fed from many threads, through the
 * process-wide observation sink or directly with Record, and a synchronous recorder that writes on
 * each call. Each test gets a fresh temporary file and collects the recorder's messages under a
 * mutex, because the callback can be called from a thread other than the test's. Post queues a job
 * behind the records before it, Flush waits for the queue, and Stop drains it and closes the file.
 * Results are read back by opening the file again with HistoryStore.
 */
#include "history/HistoryRecorder.h"
#include "core/WorkerThreads.h"

#include "history/HistoryQuery.h"
#include "history/HistoryStore.h"

#include "HistoryRows.h"
#include "HttpTestServer.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvex {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Opens a new HistoryStore for each query, so a count shows only what the recorder has committed
// to the file, not what it still holds in memory.
int64_t Count(const std::string &path, const char *sql) {
    HistoryStore s(path);
    return s.Db().QueryInt(sql);
}

class HistoryRecorderTest : public ::testing::Test {
protected:
    // The global sink is cleared first, so nothing recorded after the test can reach this test's
    // recorder while its worker is being stopped and joined.
    ~HistoryRecorderTest() override {
        SetObservationSink(nullptr);
        // Background recorders end with their workers: wait for them, so no test leaves
        // a thread running into the next.
        WorkerThreads::Instance().RequestStopAll();
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(10));
        WorkerThreads::Instance().ResetForTests();
    }
    HistoryRecorderOptions Options() {
        HistoryRecorderOptions o;
        o.path = path;
        // The lock is needed because the background writer can report a fault from its own thread
        // while the test reads `messages`, as the last test does under the same mutex.
        o.onMessage = [this](const std::string &m) {
            std::lock_guard lock(mutex);
            messages.push_back(m);
        };
        return o;
    }
    TempDir dir;
    std::string path = dir.Path() + "history.db";
    std::mutex mutex;
    std::vector<std::string> messages;
};

// Four threads each loop 250 times and record four observations per pass (two seo, one ping, one
// stats): 4000 written, 2000 seo rows, and 1000 each of ping and stats. The times passed are 0, so
// the final check shows the recorder replaced them with the current time.
TEST_F(HistoryRecorderTest, BackgroundWriterKeepsWhatManyThreadsRecord) {
    auto rec = HistoryRecorder::StartBackground(Options());
    ASSERT_TRUE(rec);
    SetObservationSink(rec);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 250; ++i) {
                RecordObservations({Seo(0, "t" + std::to_string(t) + ".com", "baidu", 0, "1"),
                                    Seo(0, "t" + std::to_string(t) + ".com", "google", 0, "")});
                RecordObservation(Ping(0, "h", 4, i));
                RecordObservation(Stats(0, "1", "2"));
            }
        });
    for (auto &th : threads)
        th.join();
    // Rows are written on the background thread, so without Flush the counts below could be read
    // before the queue is empty.
    EXPECT_TRUE(rec->Flush(30s));
    EXPECT_EQ(rec->Written(), 4u * 250 * 4);
    EXPECT_EQ(rec->Dropped(), 0u);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM seo"), 2000);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM ping"), 1000);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM stats"), 1000);
    // Times were filled in when recorded.
    EXPECT_EQ(Count(path, "SELECT count(*) FROM seo WHERE t < 1700000000"), 0);
    rec->Stop();
}

TEST_F(HistoryRecorderTest, JobsRunOnTheWriterAfterTheWritesBeforeThem) {
    auto rec = HistoryRecorder::StartBackground(Options());
    ASSERT_TRUE(rec);
    rec->Record({Seo(kJan1, "a.com", "baidu", 0, "5")});
    std::atomic<int64_t> seen{-1};
    std::atomic<bool> otherThread{false};
    auto caller = std::this_thread::get_id();
    // The job must see the one seo row recorded before it, which shows jobs wait behind earlier
    // records, and it must run on a thread other than the caller's.
    rec->Post([&](HistoryStore *s) {
        otherThread = std::this_thread::get_id() != caller;
        seen = s ? s->Db().QueryInt("SELECT count(*) FROM seo") : -2;
    });
    EXPECT_TRUE(rec->Flush(30s));
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(otherThread);
    rec->Stop();
    // After the writer ended a job still gets its answer (no store).
    bool called = false;
    // No Flush is needed here: after Stop, Post calls the job at once with a null store, so
    // `called` is already set.
    rec->Post([&](HistoryStore *s) { called = s == nullptr; });
    EXPECT_TRUE(called);
}

TEST_F(HistoryRecorderTest, StopWritesWhatIsQueued) {
    auto rec = HistoryRecorder::StartBackground(Options());
    ASSERT_TRUE(rec);
    for (int i = 0; i < 2000; ++i)
        rec->Record(Ping(kJan1 + i, "h", 4, 1));
    // Stop with a time limit drains all 2000 queued pings before returning, so Written and the row
    // count agree without a Flush.
    rec->Stop(30s);
    // The writer has closed the file when Stop returns: its write-ahead log is merged
    // back and gone, so the program may end at once.
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_EQ(rec->Written(), 2000u);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM ping"), 2000);
    rec->Record(Ping(kJan1, "h", 4, 1)); // after the stop: dropped, not lost silently
    EXPECT_EQ(rec->Dropped(), 1u);
}

// `initial` supplies a first batch (two imported seo counts and one stats row) with zero times;
// the `t > 0` check shows the times were filled in. The synchronous recorder sits in its own scope
// so it is closed before the counts are read.
TEST_F(HistoryRecorderTest, SettingsCountsBecomeTheFirstObservationsOnce) {
    int calls = 0;
    auto opt = Options();
    opt.initial = [&] {
        ++calls;
        HistoryBatch b;
        b.seo = {Seo(0, "a.com", "baidu", 0, "1,000", "import"),
                 Seo(0, "a.com", "google", 1, "20", "import")};
        b.stats = {Stats(0, "3", "4")};
        return b;
    };
    {
        auto rec = HistoryRecorder::CreateSynchronous(opt);
        rec->Record(Ping(kJan1, "h", 4, 1));
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM seo WHERE source = 'import' AND t > 0"), 2);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM stats"), 1);
    // The next start, desktop or command line, imports nothing.
    auto again = HistoryRecorder::StartBackground(opt);
    ASSERT_TRUE(again);
    again->Record(Ping(kJan1, "h", 4, 1));
    EXPECT_TRUE(again->Flush(30s));
    again->Stop();
    EXPECT_EQ(Count(path, "SELECT count(*) FROM seo"), 2);
    EXPECT_EQ(Count(path, "SELECT count(*) FROM stats"), 1);
}

// Forty-eight hourly seo rows placed 500 days back give the background maintenance finished days
// to roll up and raw rows to prune. A zero maintenanceDelay lets it start as soon as the writer is
// idle.
TEST_F(HistoryRecorderTest, RollUpRunsInTheBackgroundWhenIdle) {
    int64_t old = UtcNowSeconds() - 500 * kSecondsPerDay;
    {
        HistoryStore s(path);
        HistoryBatch b;
        for (int i = 0; i < 48; ++i)
            b.seo.push_back(Seo(old + i * 3600, "a.com", "baidu", 0, std::to_string(i)));
        s.Add(b);
    }
    auto opt = Options();
    opt.maintenanceDelay = 0ms;
    auto rec = HistoryRecorder::StartBackground(opt);
    ASSERT_TRUE(rec);
    int64_t raw = -1;
    // Polls at most 300 times, 50 ms apart (about 15 seconds), with a job that reads the raw count
    // on the writer thread; the loop ends once the raw rows are gone.
    for (int i = 0; i < 300 && raw != 0; ++i) {
        std::this_thread::sleep_for(50ms);
        rec->Post(
            [&](HistoryStore *s) { raw = s ? s->Db().QueryInt("SELECT count(*) FROM seo") : -1; });
        rec->Flush(30s);
    }
    EXPECT_EQ(raw, 0); // older than 400 days: only the roll-ups are left
    int64_t samples = -1;
    rec->Post(
        [&](HistoryStore *s) { samples = s->Db().QueryInt("SELECT sum(samples) FROM seo_daily"); });
    rec->Flush(30s);
    // All 48 samples in seo_daily show every raw row was rolled up before it was deleted.
    EXPECT_EQ(samples, 48);
    rec->Stop();
}

// 4096 bytes of 'z' are not a database, so the first write moves the file aside and reports it.
// The count is read right after RecordObservation with no Flush, showing the synchronous recorder
// writes at once; the second write adds no second message.
TEST_F(HistoryRecorderTest, SynchronousRecorderWritesAtOnceAndReportsFaultsOnce) {
    dir.Write("history.db", std::string(4096, 'z'));
    auto rec = HistoryRecorder::CreateSynchronous(Options());
    SetObservationSink(rec);
    RecordObservation(Stats(0, "1", "2"));
    EXPECT_EQ(Count(path, "SELECT count(*) FROM stats"), 1);
    RecordObservation(Stats(0, "1", "2"));
    std::lock_guard lock(mutex);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(".corrupt-"), std::string::npos);
}

} // namespace
} // namespace norvex
