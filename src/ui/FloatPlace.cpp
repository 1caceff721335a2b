#include "ui/FloatPlace.h"

namespace norvex {
namespace {

bool Overlap(const LayoutRect &a, const LayoutRect &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const LayoutRect &r, const LayoutRect &screen) {
    return r.left >= screen.left && r.top >= screen.top && r.right <= screen.right &&
           r.bottom <= screen.bottom;
}

} // namespace

FloatPlace PlaceFloatWindow(const FloatPlaceInput &in) {
    const int gap = 8;
    const LayoutRect &m = in.mainWindow;
    const FloatPlace usual{in.screen.right - in.margin - in.width, in.screen.top + in.margin};
    if (m.Width() <= 0 || m.Height() <= 0)
        return usual;
    // Clear of the main window: the usual place, left of it, under it, over it.
    const FloatPlace clear[] = {
        usual,
        {m.left - gap - in.width, usual.y},
        {usual.x, m.bottom + gap},
        {usual.x, m.top - gap - in.height},
    };
    for (const FloatPlace &c : clear) {
        const LayoutRect r = LayoutRect::At(c.x, c.y, in.width, in.height);
        if (Inside(r, in.screen) && !Overlap(r, m))
            return c;
    }
    // The main window fills the screen: on its banner, left of the link label and below
    // the title strip with its buttons.
    return {m.left + 40, m.top + in.titleStrip + gap};
}

} // namespace norvex
