/*
 * Places the sidebar's folder headers and the open folder's items. Folders up to and including the
 * selected one stack from the top, and the remaining folders stack against the bottom edge. The
 * items fill the space between, scrolled by firstItem. With folderHeight 30, height 400, three
 * folders and folder 0 selected, folder 0 spans −1..29, folders 1 and 2 span 340..370 and
 * 370..400, and items lie within 29..340.
 */
#include "ui/SkinBarLayout.h"

namespace norvex {

LayoutRect SkinBarLayout::FolderRect(int index) const {
    if (index < 0 || index >= folderCount)
        return {};
    // Top folders start one pixel above the client area, so each one's bottom border overlaps the
    // next.
    if (index <= selFolder)
        return {0, index * folderHeight - 1, width, (index + 1) * folderHeight - 1};
    return {0, height - (folderCount - index) * folderHeight, width,
            height - (folderCount - index - 1) * folderHeight};
}

LayoutRect SkinBarLayout::InsideRect() const {
    if (folderCount <= 0)
        return Client();
    return {0, (selFolder + 1) * folderHeight - 1, width,
            height - (folderCount - selFolder - 1) * folderHeight};
}

LayoutRect SkinBarLayout::ItemRect(int index) const {
    const int count = static_cast<int>(itemHeights.size());
    if (index < 0 || index >= count)
        return {};
    const LayoutRect inside = InsideRect();
    int y = inside.top;
    // Each item's offset is the heights and gaps of the items before it, minus those of the items
    // scrolled past. The right edge is the fixed kItemRight, not the bar's width.
    for (int i = 0; i < index; ++i)
        y += itemHeights[i] + kItemGap;
    for (int i = 0; i < firstItem && i < count; ++i)
        y -= itemHeights[i] + kItemGap;
    const int top = y + itemTop + kItemGap;
    return {inside.left + itemLeft, top, kItemRight, top + itemHeights[index]};
}

std::pair<int, int> SkinBarLayout::VisibleRange() const {
    const int count = static_cast<int>(itemHeights.size());
    const int bottom = InsideRect().bottom;
    // When not even the first item fits, last is firstItem − 1, giving an empty range.
    int last = firstItem - 1;
    for (int i = firstItem; i < count && ItemRect(i).bottom <= bottom; ++i)
        last = i;
    return {firstItem, last};
}

SkinBarLayout::Hit SkinBarLayout::HitTest(int x, int y, const LayoutRect &upArrow,
                                          const LayoutRect &downArrow) const {
    if (folderCount <= 0)
        return {};
    // The arrows are tested first, then the folders, then the items, so an arrow lying over an
    // item takes the click.
    if (upArrow.Contains(x, y))
        return {kUpArrow, -1};
    if (downArrow.Contains(x, y))
        return {kDownArrow, -1};
    for (int i = 0; i < folderCount; ++i)
        if (FolderRect(i).Contains(x, y))
            return {kFolder, i};
    const int bottom = InsideRect().bottom;
    const int count = static_cast<int>(itemHeights.size());
    for (int i = std::max(firstItem, 0); i < count; ++i) {
        const LayoutRect r = ItemRect(i);
        // Items below the inside area's bottom cannot be hit, so the scan stops at the first one
        // found there.
        if (r.top > bottom)
            break;
        if (r.Contains(x, y))
            return {kItem, i};
    }
    return {};
}

} // namespace norvex
