#include "platform/PollWait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>

namespace norvex {

PollWait WaitForEvents(int fd, short events, int ms, const std::stop_token &stop, short *revents) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        if (stop.stop_requested())
            return PollWait::Stopped;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return PollWait::TimedOut;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return PollWait::Failed;
        }
        if (r > 0) {
            if (revents)
                *revents = p.revents;
            return PollWait::Ready;
        }
    }
}

} // namespace norvex
