/*
 * Turns Record calls into HistoryBatch writes on the history file, either at once on the calling
 * thread or through a queue that one worker thread drains. Two locks split the state: mutex_
 * guards the queue, the posted jobs, the sequence numbers and the counters, and fileMutex_ guards
 * the HistoryFile, which OpenStore opens lazily and seeds with the initial observations. Run takes
 * the whole queue and job list under mutex_, writes and runs them holding only fileMutex_, then
 * publishes doneSeq_ so Flush can return. When idle, it runs maintenance in steps that yield as
 * soon as new work arrives. Stop waits until the worker has closed the file.
 */
#include "history/HistoryRecorder.h"

#include "core/WorkerThreads.h"
#include "history/SqliteError.h"

#include <unistd.h>

namespace norvex {

HistoryRecorder::HistoryRecorder(HistoryRecorderOptions opt) : opt_(std::move(opt)) {
    if (opt_.path.empty())
        opt_.path = HistoryFilePath();
    // A time of 0 is read as unset and becomes the creation time. Only the seo, ping and stats
    // lists are stamped here.
    if (opt_.initial) {
        initial_ = opt_.initial();
        int64_t now = UtcNowSeconds();
        for (auto &o : initial_.seo)
            o.time = o.time ? o.time : now;
        for (auto &o : initial_.ping)
            o.time = o.time ? o.time : now;
        for (auto &o : initial_.stats)
            o.time = o.time ? o.time : now;
    }
}

HistoryRecorder::~HistoryRecorder() = default;

std::shared_ptr<HistoryRecorder> HistoryRecorder::CreateSynchronous(HistoryRecorderOptions opt) {
    return std::shared_ptr<HistoryRecorder>(new HistoryRecorder(std::move(opt)));
}

std::shared_ptr<HistoryRecorder> HistoryRecorder::StartBackground(HistoryRecorderOptions opt) {
    std::shared_ptr<HistoryRecorder> r(new HistoryRecorder(std::move(opt)));
    // Both flags are set before the worker starts, so Enqueue and Post queue from their first
    // call.
    r->background_ = true;
    r->running_ = true;
    // The worker owns a reference: the recorder lives until the worker has ended.
    bool started =
        WorkerThreads::Instance().Start("history", [r](std::stop_token stop) { r->Run(stop); });
    // When WorkerThreads refuses the start, the caller gets nullptr instead of a writer nobody
    // drains.
    if (!started)
        return nullptr;
    return r;
}

HistoryStore *HistoryRecorder::OpenStore() {
    if (!file_)
        file_ = std::make_unique<HistoryFile>(opt_.path, opt_.onMessage);
    HistoryStore *store = file_->Store();
    // The import waits for a writable store; a read-only open leaves it for a later writable one.
    // The meta key stops a file imported by an earlier run from being imported again.
    if (store && !importDone_ && !store->ReadOnly()) {
        importDone_ = true;
        std::optional<std::string> done;
        file_->Run([&](HistoryStore &s) { done = s.Meta(kMetaImported); });
        if (!done)
            file_->Run([&](HistoryStore &s) { s.AddOnce(initial_, kMetaImported); });
        // The initial observations are released even when the file was already imported, so no
        // later open offers them again.
        initial_ = {};
        // The store is asked for again after the two Run calls instead of reusing the pointer
        // taken before them.
        store = file_->Store();
    }
    return store;
}

void HistoryRecorder::WriteNow(const HistoryBatch &batch) {
    bool ok;
    {
        std::lock_guard lock(fileMutex_);
        ok = OpenStore() && file_->Write(batch);
    }
    // fileMutex_ is already released here, so this method never holds both locks at once.
    std::lock_guard lock(mutex_);
    (ok ? written_ : dropped_) += batch.Size();
}

void HistoryRecorder::Enqueue(HistoryBatch batch) {
    if (!background_) {
        WriteNow(batch);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The cap applies to whole batches: with maxQueued 100000, 99990 queued and a batch of 20,
        // all 20 are dropped, none partly. After Stop, every batch is dropped.
        if (stopRequested_ || pending_.Size() + batch.Size() > opt_.maxQueued) {
            dropped_ += batch.Size();
            return;
        }
        for (auto &o : batch.seo)
            pending_.seo.push_back(std::move(o));
        for (auto &o : batch.ping)
            pending_.ping.push_back(std::move(o));
        for (auto &o : batch.stats)
            pending_.stats.push_back(std::move(o));
        for (auto &o : batch.health)
            pending_.health.push_back(std::move(o));
        for (auto &o : batch.webmaster)
            pending_.webmaster.push_back(std::move(o));
        for (auto &o : batch.figures)
            pending_.figures.push_back(std::move(o));
        // The counter is bumped once per batch; Flush compares it with doneSeq_.
        ++queuedSeq_;
    }
    cv_.notify_all();
}

void HistoryRecorder::Record(std::vector<SeoObservation> batch) {
    HistoryBatch b;
    b.seo = std::move(batch);
    Enqueue(std::move(b));
}

void HistoryRecorder::Record(PingObservation obs) {
    HistoryBatch b;
    b.ping.push_back(std::move(obs));
    Enqueue(std::move(b));
}

void HistoryRecorder::Record(StatsObservation obs) {
    HistoryBatch b;
    b.stats.push_back(std::move(obs));
    Enqueue(std::move(b));
}

void HistoryRecorder::Record(HealthObservation obs) {
    HistoryBatch b;
    b.health.push_back(std::move(obs));
    Enqueue(std::move(b));
}

void HistoryRecorder::Record(std::vector<WebmasterObservation> batch) {
    HistoryBatch b;
    b.webmaster = std::move(batch);
    Enqueue(std::move(b));
}

void HistoryRecorder::Record(std::vector<SiteFigureObservation> batch) {
    HistoryBatch b;
    b.figures = std::move(batch);
    Enqueue(std::move(b));
}

void HistoryRecorder::RunJob(const std::function<void(HistoryStore *)> &job) {
    std::lock_guard lock(fileMutex_);
    // If Read fails after `job` already ran, `job` is called a second time, with nullptr.
    if (!OpenStore() || !file_->Read([&](HistoryStore &s) { job(&s); }))
        job(nullptr);
}

bool HistoryRecorder::Use(const std::function<void(HistoryStore &)> &fn) {
    std::lock_guard lock(fileMutex_);
    return OpenStore() && file_->Run(fn);
}

bool HistoryRecorder::Read(const std::function<void(HistoryStore &)> &fn) {
    std::lock_guard lock(fileMutex_);
    // An existing file is read without OpenStore, so a pure read never triggers the import.
    if (!file_)
        file_ = std::make_unique<HistoryFile>(opt_.path, opt_.onMessage);
    // A file not made yet is made as a writer makes it, with the settings' counts.
    if (::access(file_->Path().c_str(), F_OK) != 0)
        return OpenStore() && file_->Run(fn);
    return file_->Read(fn);
}

void HistoryRecorder::Post(std::function<void(HistoryStore *)> job) {
    if (!background_) {
        RunJob(job);
        return;
    }
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        // Once the worker has ended, the job runs right here with nullptr instead of waiting
        // forever in a queue nobody drains.
        if (running_) {
            jobs_.push_back(std::move(job));
            ++queuedSeq_;
            queued = true;
        }
    }
    if (queued)
        cv_.notify_all();
    else
        job(nullptr); // no writer any more: the job still gets its answer
}

bool HistoryRecorder::Flush(std::chrono::milliseconds timeout) {
    if (!background_)
        return true;
    std::unique_lock lock(mutex_);
    uint64_t target = queuedSeq_;
    // The predicate also ends the wait when the worker stops. For example, if the worker ends with
    // doneSeq_ 4 while target is 5, the wait returns true, but the second test makes Flush return
    // false.
    return cv_.wait_for(lock, timeout, [&] { return doneSeq_ >= target || !running_; }) &&
           doneSeq_ >= target;
}

MaintenanceResult HistoryRecorder::Maintain() {
    MaintenanceResult result;
    std::lock_guard lock(fileMutex_);
    // Without keepGoing, MaintainHistory runs to the end. A read-only or missing store leaves the
    // default result.
    if (HistoryStore *store = OpenStore(); store && !store->ReadOnly())
        file_->Run(
            [&](HistoryStore &s) { result = MaintainHistory(s, UtcNowSeconds(), opt_.rawDays); });
    return result;
}

void HistoryRecorder::Stop(std::chrono::milliseconds timeout) {
    if (!background_)
        return;
    std::unique_lock lock(mutex_);
    stopRequested_ = true;
    cv_.notify_all();
    // Returns after the timeout even if the worker is still writing.
    cv_.wait_for(lock, timeout, [&] { return closed_; });
}

size_t HistoryRecorder::Written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

size_t HistoryRecorder::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void HistoryRecorder::Run(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    // The store is opened first, so the import happens before the first queued batch is written.
    Clock::time_point nextMaintenance = Clock::now() + opt_.maintenanceDelay;
    {
        std::lock_guard lock(fileMutex_);
        OpenStore();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        auto work = [&] { return !pending_.Empty() || !jobs_.empty() || stopRequested_; };
        // Wakes on queued work, a stop request on either path, or the maintenance deadline.
        cv_.wait_until(lock, stop, nextMaintenance, work);
        // Captured before draining, so work queued before the stop is still written before the
        // loop breaks.
        bool ending = stopRequested_ || stop.stop_requested();
        if (!pending_.Empty() || !jobs_.empty()) {
            HistoryBatch batch = std::move(pending_);
            pending_ = {};
            std::deque<std::function<void(HistoryStore *)>> jobs = std::move(jobs_);
            jobs_.clear();
            // Taken under the lock, so batches queued while this one is written keep doneSeq_
            // behind them for Flush.
            uint64_t target = queuedSeq_;
            lock.unlock();
            if (!batch.Empty())
                WriteNow(batch);
            for (auto &job : jobs)
                RunJob(job);
            lock.lock();
            doneSeq_ = target;
            cv_.notify_all();
            // Loops back to drain again before honouring `ending`.
            continue;
        }
        if (ending)
            break;
        if (Clock::now() >= nextMaintenance) {
            lock.unlock();
            bool finished = false;
            {
                std::lock_guard fl(fileMutex_);
                HistoryStore *store = OpenStore();
                if (store && !store->ReadOnly())
                    file_->Run([&](HistoryStore &s) {
                        // Writes and read jobs go first: the roll-up yields between steps.
                        finished = MaintainHistory(s, UtcNowSeconds(), opt_.rawDays, [&] {
                                       // Takes mutex_ while fileMutex_ is held; elsewhere
                                       // fileMutex_ is released before mutex_ is taken, so both
                                       // paths keep that one lock order.
                                       std::lock_guard ql(mutex_);
                                       return pending_.Empty() && jobs_.empty() &&
                                              !stopRequested_ && !stop.stop_requested();
                                   }).finished;
                    });
                else
                    finished = true;
            }
            lock.lock();
            // An interrupted roll-up resumes 100 ms later, after the waiting work has been
            // handled.
            nextMaintenance =
                Clock::now() + (finished ? opt_.maintenanceEvery : std::chrono::milliseconds(100));
        }
    }
    // From here, Flush waiters wake and Post runs new jobs with nullptr.
    running_ = false;
    cv_.notify_all();
    lock.unlock();
    {
        std::lock_guard fl(fileMutex_);
        // Reset under fileMutex_, so a Use or Read already in progress on another thread finishes
        // first.
        file_.reset();
    }
    // Stop returns only now: the file is closed (its log merged back) before the
    // program goes on to end.
    lock.lock();
    closed_ = true;
    cv_.notify_all();
}

} // namespace norvex
