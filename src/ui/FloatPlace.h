#pragma once
// Where the statistics float window opens: its usual place at the top right of the
// screen, unless there it would cover the main window's title strip (its minimise and
// close buttons); then beside, under or over the main window, whichever first fits on
// the screen.  Screen pixels.
#include "ui/LayoutRect.h"

namespace norvex {

struct FloatPlaceInput {
    LayoutRect screen;         // the screen's area
    int width = 0, height = 0; // the float window
    int margin = 20;           // from the screen's top and right edges
    LayoutRect mainWindow;     // the main window's client area; empty when not on show
    int titleStrip = 29;       // height of its title strip, where its buttons are
};

// The float window's top-left corner.
struct FloatPlace {
    int x = 0, y = 0;
    bool operator==(const FloatPlace &) const = default;
};

FloatPlace PlaceFloatWindow(const FloatPlaceInput &in);

} // namespace norvex
