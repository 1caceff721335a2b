#include "core/WindowHandle.h"

namespace norvex {

WindowHandle::WindowHandle(WindowTarget *target) : state_(std::make_shared<State>()) {
    state_->target = target;
}

void WindowHandle::SetTimer(int id, int ms) const {
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    if (state_->target)
        state_->target->ArmTimer(id, ms);
}

void WindowHandle::KillTimer(int id) const {
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    if (state_->target)
        state_->target->KillTimerQueued(id);
}

void WindowHandle::Invalidate() const {
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    if (state_->target)
        state_->target->Invalidate();
}

void WindowHandle::PostMessage(unsigned msg, intptr_t wparam, intptr_t lparam) const {
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    if (state_->target)
        state_->target->PostMessage(msg, wparam, lparam);
}

void WindowHandle::Detach() const {
    if (!state_)
        return;
    std::lock_guard lock(state_->mutex);
    state_->target = nullptr;
}

bool WindowHandle::Alive() const {
    if (!state_)
        return false;
    std::lock_guard lock(state_->mutex);
    return state_->target != nullptr;
}

} // namespace norvex
