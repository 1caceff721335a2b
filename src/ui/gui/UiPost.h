#pragma once
// Hands work from a worker thread to a window's thread.  The window owns the UiPost;
// once it is gone (or Detach was called) a post is dropped, so a late worker never
// touches a dead window.
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace norvex {

namespace detail {
struct UiPostState {
    std::mutex mutex;
    QObject *target = nullptr;
};
} // namespace detail

class UiPost {
public:
    // A copyable sender for a worker.
    class Sender {
    public:
        // Queues `fn` to the window thread; false when the window is gone.
        bool operator()(std::function<void()> fn) const {
            if (!state_)
                return false;
            std::lock_guard lock(state_->mutex);
            if (!state_->target)
                return false;
            // A queued call whose receiver dies before it runs is discarded by Qt.
            QMetaObject::invokeMethod(state_->target, std::move(fn), Qt::QueuedConnection);
            return true;
        }

    private:
        friend class UiPost;
        std::shared_ptr<detail::UiPostState> state_;
    };

    explicit UiPost(QObject *target) : state_(std::make_shared<detail::UiPostState>()) {
        state_->target = target;
    }
    ~UiPost() { Detach(); }
    UiPost(const UiPost &) = delete;
    UiPost &operator=(const UiPost &) = delete;

    void Detach() {
        std::lock_guard lock(state_->mutex);
        state_->target = nullptr;
    }
    Sender MakeSender() const {
        Sender s;
        s.state_ = state_;
        return s;
    }

private:
    std::shared_ptr<detail::UiPostState> state_;
};

} // namespace norvex
