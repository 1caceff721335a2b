#pragma once
// Hands work from a worker thread to a window's thread.  The window owns the UiPost;
// once it is gone (or Detach was called) a post is dropped, so a late worker never
// touches a dead window.
#include "core/InertRef.h"

#include <QMetaObject>
#include <QObject>
#include <functional>

namespace norvex {

class UiPost {
public:
    // A copyable sender for a worker.
    class Sender {
    public:
        // Queues `fn` to the window thread; false when the window is gone.
        bool operator()(std::function<void()> fn) const {
            // A queued call whose receiver dies before it runs is discarded by Qt.
            return ref_.With([&](QObject &target) {
                QMetaObject::invokeMethod(&target, std::move(fn), Qt::QueuedConnection);
            });
        }

    private:
        friend class UiPost;
        InertRef<QObject> ref_;
    };

    explicit UiPost(QObject *target) : ref_(target) {}
    ~UiPost() { Detach(); }
    UiPost(const UiPost &) = delete;
    UiPost &operator=(const UiPost &) = delete;

    void Detach() { ref_.Detach(); }
    Sender MakeSender() const {
        Sender s;
        s.ref_ = ref_;
        return s;
    }

private:
    InertRef<QObject> ref_;
};

} // namespace norvex
