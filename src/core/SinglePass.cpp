#include "core/SinglePass.h"

#include "core/WorkerThreads.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace norvex {

struct SinglePass::State {
    std::string name;
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    bool running = false;       // a worker runs passes
    std::optional<Body> queued; // the pass to run when the running one ends
    std::stop_source pass;      // the running pass's stop
    int started = 0;
    int atOnce = 0, mostAtOnce = 0;
};

namespace {

using State = SinglePass::State;

// The worker: runs `body`, then every pass queued meanwhile, one after the other.
void RunPasses(const std::shared_ptr<State> &s, SinglePass::Body body, std::stop_token program) {
    std::unique_lock lock(s->mutex);
    for (;;) {
        std::stop_source pass = s->pass;
        ++s->started;
        s->mostAtOnce = std::max(s->mostAtOnce, ++s->atOnce);
        lock.unlock();
        {
            std::stop_callback onExit(program, [pass]() mutable { pass.request_stop(); });
            body(pass.get_token());
        }
        lock.lock();
        --s->atOnce;
        if (!s->queued || program.stop_requested())
            break;
        body = std::move(*s->queued);
        s->queued.reset();
        s->pass = std::stop_source();
    }
    s->running = false;
    s->queued.reset();
    s->idle.notify_all();
}

// Caller holds the lock and no pass is running.
SinglePass::Outcome Launch(const std::shared_ptr<State> &s, SinglePass::Body body) {
    s->pass = std::stop_source();
    s->queued.reset();
    s->running = WorkerThreads::Instance().Start(
        s->name, [s, body = std::move(body)](std::stop_token program) mutable {
            RunPasses(s, std::move(body), program);
        });
    return s->running ? SinglePass::Outcome::Started : SinglePass::Outcome::Stopping;
}

} // namespace

SinglePass::SinglePass(std::string workerName) : state_(std::make_shared<State>()) {
    state_->name = std::move(workerName);
}

SinglePass::~SinglePass() {
    Stop();
}

SinglePass::Outcome SinglePass::Start(Body body) {
    std::lock_guard lock(state_->mutex);
    if (state_->running)
        return Outcome::Busy;
    return Launch(state_, std::move(body));
}

SinglePass::Outcome SinglePass::Restart(Body body) {
    std::lock_guard lock(state_->mutex);
    if (!state_->running)
        return Launch(state_, std::move(body));
    if (WorkerThreads::Instance().Stopping())
        return Outcome::Stopping;
    state_->queued = std::move(body);
    state_->pass.request_stop();
    return Outcome::Queued;
}

void SinglePass::Stop() {
    std::lock_guard lock(state_->mutex);
    state_->queued.reset();
    state_->pass.request_stop();
}

bool SinglePass::Running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

int SinglePass::PassesStarted() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

int SinglePass::MostAtOnce() const {
    std::lock_guard lock(state_->mutex);
    return state_->mostAtOnce;
}

bool SinglePass::WaitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, timeout, [this] { return !state_->running; });
}

} // namespace norvex
