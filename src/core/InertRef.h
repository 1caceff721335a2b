#pragma once
// A reference a worker thread may keep after its object is gone.  The object detaches
// it before it dies (waiting for a call in progress); from then on every use is a
// no-op.  Copies share the one state.
#include <memory>
#include <mutex>

namespace norvex {

template <class T> class InertRef {
public:
    InertRef() = default; // inert from the start
    explicit InertRef(T *target) : state_(std::make_shared<State>()) { state_->target = target; }

    // Runs fn(target) while the object cannot go away; false when it is gone.
    template <class F> bool With(F &&fn) const {
        if (!state_)
            return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->target)
            return false;
        fn(*state_->target);
        return true;
    }
    void Detach() const {
        if (!state_)
            return;
        std::lock_guard lock(state_->mutex);
        state_->target = nullptr;
    }
    bool Alive() const {
        return With([](T &) {});
    }

private:
    struct State {
        std::mutex mutex;
        T *target = nullptr;
    };
    std::shared_ptr<State> state_;
};

} // namespace norvex
