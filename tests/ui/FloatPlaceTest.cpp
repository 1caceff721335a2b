// Where the float window opens: its usual top-right place, or clear of the main window
// when there it would cover the main window's minimise and close buttons.
#include "ui/FloatPlace.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(FloatPlace, ClearOfTheMainWindowsButtons) {
    struct Case {
        const char *what;
        LayoutRect main;
        FloatPlace expected;
    };
    // A 1024 x 768 screen, a 107 x 44 window, the 637 x 469 main window.
    const Case cases[] = {
        {"main window not on show", {}, {897, 20}},
        {"main window in the middle", LayoutRect::At(193, 149, 637, 469), {897, 20}},
        {"near the top right: left of it", LayoutRect::At(380, 10, 637, 469), {265, 20}},
        {"top right, wide: under it", LayoutRect::At(100, 10, 917, 469), {897, 487}},
        {"top right, tall: over it", LayoutRect::At(100, 60, 917, 700), {897, 8}},
        {"filling the screen: on its banner", LayoutRect::At(0, 0, 1024, 768), {40, 37}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FloatPlaceInput in;
        in.screen = LayoutRect::At(0, 0, 1024, 768);
        in.width = 107;
        in.height = 44;
        in.mainWindow = c.main;
        const FloatPlace at = PlaceFloatWindow(in);
        EXPECT_EQ(at, c.expected) << at.x << "," << at.y;
        // Never over the title strip with the buttons.
        const LayoutRect strip{c.main.left, c.main.top, c.main.right, c.main.top + 29};
        const bool over = at.x < strip.right && strip.left < at.x + 107 && at.y < strip.bottom &&
                          strip.top < at.y + 44;
        EXPECT_FALSE(over && c.main.Width() > 0);
    }
}

} // namespace
} // namespace norvex
