#pragma once
// The one way the program starts worker threads.  Every worker gets the process's stop
// token; at exit RequestStopAll() wakes every interruptible wait and aborts HTTP
// transfers, and JoinAll() waits a bounded time for the workers to end.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace norvex {

class WorkerThreads {
public:
    static WorkerThreads &Instance();

    // Starts `fn` on a new thread; false (and nothing started) once stopping.
    bool Start(std::string name, std::function<void(std::stop_token)> fn);
    std::stop_token Token() const { return stop_.get_token(); }
    bool Stopping() const { return stop_.stop_requested(); }

    // Requests every worker to stop and stops HTTP transfers.
    void RequestStopAll();
    // Waits up to `timeout` for the running workers to end; workers still running
    // then are detached.  True when every worker ended in time.
    bool JoinAll(std::chrono::milliseconds timeout);
    // Number of workers still running.
    size_t Running() const;
    // Tests reuse the facility after a JoinAll.
    void ResetForTests();

private:
    struct Worker {
        std::string name;
        std::thread thread;
        bool done = false;
    };
    void Reap(); // joins finished workers; caller holds mutex_

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::list<Worker> workers_;
    std::stop_source stop_;
};

} // namespace norvex
