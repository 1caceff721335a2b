#pragma once
// The program's observation sink over the history file.  In the desktop program it is
// a background writer: Record only queues, and one worker thread writes batches, runs
// read jobs and, when idle, the roll-up and pruning in small steps, so no window ever
// waits for the database.  In norvex-cli it writes at once on the calling thread.
//
// The first time a history file is used, the observations given by `initial` (the
// counts kept in the settings file) are written to it, once.  They are taken when the
// recorder is made, before this run stores any new count there, so the first import
// never repeats an observation of the run itself.
#include "core/Observation.h"
#include "history/HistoryFile.h"
#include "history/HistoryRetention.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace norvex {

struct HistoryRecorderOptions {
    std::string path; // HistoryFilePath() when empty
    int rawDays = kDefaultRawDays;
    HistoryFile::MessageFn onMessage;
    std::function<HistoryBatch()> initial;
    // Background mode: when the roll-up first runs after start, and then how often.
    std::chrono::milliseconds maintenanceDelay{std::chrono::seconds(30)};
    std::chrono::milliseconds maintenanceEvery{std::chrono::hours(1)};
    // Observations waiting beyond this are dropped (the file is stuck or very slow).
    size_t maxQueued = 100000;
};

class HistoryRecorder : public ObservationSink,
                        public std::enable_shared_from_this<HistoryRecorder> {
public:
    // A background writer on a worker thread (WorkerThreads); nullptr when workers are
    // stopping.
    static std::shared_ptr<HistoryRecorder> StartBackground(HistoryRecorderOptions opt);
    // Writes on the calling thread.
    static std::shared_ptr<HistoryRecorder> CreateSynchronous(HistoryRecorderOptions opt);
    ~HistoryRecorder() override;

    void Record(std::vector<SeoObservation> batch) override;
    void Record(PingObservation obs) override;
    void Record(StatsObservation obs) override;
    void Record(HealthObservation obs) override;
    void Record(std::vector<WebmasterObservation> batch) override;
    void Record(std::vector<SiteFigureObservation> batch) override;

    // Runs `job` with the store on the writer (background) or at once (synchronous);
    // `job` gets nullptr when no history file can be used (or the store failed while
    // it ran: then it is called again with nullptr).  Jobs run after the writes queued
    // before them.  Jobs read (HistoryFile::Read): a fault never moves the file.
    void Post(std::function<void(HistoryStore *)> job);
    // Runs `fn` on the store now, on the calling thread, with the file's handling of
    // faults (norvex-cli's reads).  False when no store could be used or `fn` failed.
    bool Use(const std::function<void(HistoryStore &)> &fn);
    // The same for reading only (HistoryFile::Read): the file is never moved nor changed.
    bool Read(const std::function<void(HistoryStore &)> &fn);
    // Waits until what was recorded or posted before the call is done; false on time-out.
    bool Flush(std::chrono::milliseconds timeout);
    // Synchronous mode: the roll-up and pruning now, in small steps.
    MaintenanceResult Maintain();
    // Background mode: writes what is queued and ends the worker; waits up to `timeout`.
    void Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    size_t Written() const;
    size_t Dropped() const;

private:
    explicit HistoryRecorder(HistoryRecorderOptions opt);
    void Enqueue(HistoryBatch batch);
    void Run(std::stop_token stop);
    void WriteNow(const HistoryBatch &batch);
    // A job gets nullptr when the store cannot be used or failed under it.
    void RunJob(const std::function<void(HistoryStore *)> &job);
    // Opens the file and imports the initial observations once.  Caller holds fileMutex_.
    HistoryStore *OpenStore();

    HistoryRecorderOptions opt_;
    bool background_ = false;

    mutable std::mutex mutex_; // the queue and the counters
    std::condition_variable_any cv_;
    HistoryBatch pending_;
    std::deque<std::function<void(HistoryStore *)>> jobs_;
    uint64_t queuedSeq_ = 0, doneSeq_ = 0; // Flush waits for doneSeq_ to catch up
    size_t written_ = 0, dropped_ = 0;
    bool running_ = false, stopRequested_ = false;
    bool closed_ = false; // the worker has ended and closed the file

    std::mutex fileMutex_; // the file; held by whoever writes
    std::unique_ptr<HistoryFile> file_;
    bool importDone_ = false;
    HistoryBatch initial_; // taken at creation, written once per file
};

} // namespace norvex
