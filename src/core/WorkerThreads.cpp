#include "core/WorkerThreads.h"

#include "platform/Http.h"
#include "platform/Logger.h"

#include <pthread.h>

namespace norvex {

WorkerThreads &WorkerThreads::Instance() {
    // Never destroyed: detached workers may still finish after main returns.
    static auto *instance = new WorkerThreads;
    return *instance;
}

bool WorkerThreads::Start(std::string name, std::function<void(std::stop_token)> fn) {
    std::lock_guard lock(mutex_);
    if (stop_.stop_requested())
        return false;
    Reap();
    workers_.push_back(Worker{std::move(name), {}, false});
    Worker *w = &workers_.back();
    std::stop_token token = stop_.get_token();
    w->thread = std::thread([this, w, token, fn = std::move(fn)] {
        pthread_setname_np(pthread_self(), w->name.substr(0, 15).c_str());
        // A worker's failure ends that worker only; it must still be counted as done.
        try {
            fn(token);
        } catch (const std::exception &e) {
            LogError("worker", w->name + " stopped by an error: " + e.what());
        } catch (...) {
            LogError("worker", w->name + " stopped by an unknown error");
        }
        std::lock_guard lock(mutex_);
        w->done = true;
        cv_.notify_all();
    });
    return true;
}

void WorkerThreads::Reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done) {
            if (it->thread.joinable())
                it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void WorkerThreads::RequestStopAll() {
    HttpStopAll(true);
    stop_.request_stop();
}

bool WorkerThreads::JoinAll(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    bool all = cv_.wait_for(lock, timeout, [this] {
        for (const Worker &w : workers_)
            if (!w.done)
                return false;
        return true;
    });
    Reap();
    for (Worker &w : workers_)
        if (w.thread.joinable())
            w.thread.detach();
    // Detached workers keep their list node alive until they set `done`.
    return all;
}

size_t WorkerThreads::Running() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Worker &w : workers_)
        n += w.done ? 0 : 1;
    return n;
}

void WorkerThreads::ResetForTests() {
    std::lock_guard lock(mutex_);
    Reap();
    stop_ = std::stop_source();
    HttpStopAll(false);
}

} // namespace norvex
