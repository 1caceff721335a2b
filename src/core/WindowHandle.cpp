#include "core/WindowHandle.h"

namespace norvex {

WindowHandle::WindowHandle(WindowTarget *target) : ref_(target) {}

void WindowHandle::SetTimer(int id, int ms) const {
    ref_.With([&](WindowTarget &t) { t.ArmTimer(id, ms); });
}

void WindowHandle::KillTimer(int id) const {
    ref_.With([&](WindowTarget &t) { t.KillTimerQueued(id); });
}

void WindowHandle::Invalidate() const {
    ref_.With([](WindowTarget &t) { t.Invalidate(); });
}

void WindowHandle::PostMessage(unsigned msg, intptr_t wparam, intptr_t lparam) const {
    ref_.With([&](WindowTarget &t) { t.PostMessage(msg, wparam, lparam); });
}

void WindowHandle::Detach() const {
    ref_.Detach();
}

bool WindowHandle::Alive() const {
    return ref_.Alive();
}

} // namespace norvex
