#pragma once
// Geometry of the sidebar: folder headers stacked above and below the open folder, the
// item area between them, item rectangles and the range of items that fit.
#include "ui/LayoutRect.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace norvex {

struct SkinBarLayout {
    int width = 0;
    int height = 0;
    int folderCount = 0;
    int selFolder = 0;
    int folderHeight = 30;
    int itemLeft = 3;
    int itemTop = 0;
    int firstItem = 0;
    std::vector<int> itemHeights; // of the open folder's items

    // Item rectangles end at this fixed right edge, whatever the control's width.
    static constexpr int kItemRight = 160;
    static constexpr int kItemGap = 5;

    LayoutRect Client() const { return {0, 0, width, height}; }
    // Header of folder `index`; empty when the index is not a folder.
    LayoutRect FolderRect(int index) const;
    LayoutRect InsideRect() const;
    LayoutRect ItemRect(int index) const;
    // First and last fully visible item; last < first when none fits.
    std::pair<int, int> VisibleRange() const;

    enum HitKind { kNone = -1, kFolder = 0, kItem = 1, kUpArrow = 2, kDownArrow = 3 };
    struct Hit {
        int kind = kNone;
        int index = -1;
        bool operator==(const Hit &) const = default;
    };
    // Arrows count only when shown; pass empty rectangles otherwise.
    Hit HitTest(int x, int y, const LayoutRect &upArrow = {},
                const LayoutRect &downArrow = {}) const;
};

} // namespace norvex
