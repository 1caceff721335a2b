#pragma once
// Waiting for a descriptor to become ready without losing sight of a stop request: the
// wait runs in slices of at most 100 ms, a signal (EINTR) restarts the slice, and the
// wait ends at once when the stop token is set.  Every poll() wait of the program that a
// stop request must end is this one.
#include <stop_token>

namespace norvex {

enum class PollWait {
    Ready,    // `events` (or an error or hang-up on the descriptor) came
    TimedOut, // `ms` passed first (also for `ms` <= 0, without waiting)
    Failed,   // poll() failed; errno says why
    Stopped,  // the stop token was set
};

// Waits at most `ms` for `events` on `fd`; `revents` (if given) gets what poll() reported
// when the descriptor is ready.
PollWait WaitForEvents(int fd, short events, int ms, const std::stop_token &stop,
                       short *revents = nullptr);

} // namespace norvex
