#pragma once
// The rectangle of the layout passes (main window, sidebar): client pixels, right and
// bottom exclusive.
namespace norvex {

struct LayoutRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    static LayoutRect At(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
    bool operator==(const LayoutRect &) const = default;
};

} // namespace norvex
