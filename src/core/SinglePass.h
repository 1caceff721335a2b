#pragma once
// One kind of background pass, at most one at a time.  Start runs a pass unless one is
// running; Restart stops the running pass and runs the new one once it has ended, so
// two passes never overlap, however quickly restarts follow each other (the last one
// wins).  A pass gets a token that its own stop and the program's stop both trigger.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace norvex {

class SinglePass {
public:
    using Body = std::function<void(std::stop_token)>;

    explicit SinglePass(std::string workerName);
    ~SinglePass(); // stops the running pass; does not wait for it
    SinglePass(const SinglePass &) = delete;
    SinglePass &operator=(const SinglePass &) = delete;

    enum class Outcome {
        Started,  // a worker runs `body` now
        Busy,     // a pass is running; nothing started
        Queued,   // the running pass was told to stop; `body` runs after it
        Stopping, // the program is stopping; nothing started
    };
    Outcome Start(Body body);
    Outcome Restart(Body body);
    // Stops the running pass and drops a queued one.  Returns at once.
    void Stop();

    // A pass is running or queued.
    bool Running() const;
    // Passes begun so far, and the most that ever ran at once (never above 1).
    int PassesStarted() const;
    int MostAtOnce() const;
    // Waits until no pass runs or is queued; false after `timeout`.
    bool WaitIdle(std::chrono::milliseconds timeout) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace norvex
