#pragma once
// How a worker thread reaches a window: through a handle that goes inert when the
// window is destroyed.  The window implements WindowTarget (queuing each call to its
// own thread) and calls Detach() in its destructor; after that every call is a no-op.
#include "core/InertRef.h"

#include <cstdint>

namespace norvex {

class WindowTarget {
public:
    virtual ~WindowTarget() = default;
    // Arms window timer `id` with period `ms` (queued to the window thread).
    virtual void ArmTimer(int id, int ms) = 0;
    virtual void KillTimerQueued(int id) = 0;
    // Asks for a repaint.
    virtual void Invalidate() = 0;
    // Delivers private message `msg` to the window thread.
    virtual void PostMessage(unsigned msg, intptr_t wparam, intptr_t lparam) = 0;
};

class WindowHandle {
public:
    WindowHandle() = default; // inert
    explicit WindowHandle(WindowTarget *target);

    void SetTimer(int id, int ms) const;
    void KillTimer(int id) const;
    void Invalidate() const;
    void PostMessage(unsigned msg, intptr_t wparam = 0, intptr_t lparam = 0) const;
    // Called by the window before it goes away; waits for a call in progress.
    void Detach() const;
    bool Alive() const;

private:
    InertRef<WindowTarget> ref_;
};

} // namespace norvex
