#include "ui/SkinBarLayout.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

SkinBarLayout ThreeFolders(int open, std::vector<int> heights = {}) {
    SkinBarLayout l;
    l.width = 170;
    l.height = 400;
    l.folderCount = 3;
    l.selFolder = open;
    l.itemHeights = std::move(heights);
    return l;
}

TEST(SkinBarLayoutTest, HeadersAndItemAreaForEachOpenFolder) {
    struct Case {
        int open;
        LayoutRect h0, h1, h2, inside;
    } cases[] = {
        {0, {0, -1, 170, 29}, {0, 340, 170, 370}, {0, 370, 170, 400}, {0, 29, 170, 340}},
        {1, {0, -1, 170, 29}, {0, 29, 170, 59}, {0, 370, 170, 400}, {0, 59, 170, 370}},
        {2, {0, -1, 170, 29}, {0, 29, 170, 59}, {0, 59, 170, 89}, {0, 89, 170, 400}},
    };
    for (const Case &c : cases) {
        const SkinBarLayout l = ThreeFolders(c.open);
        EXPECT_EQ(l.FolderRect(0), c.h0) << c.open;
        EXPECT_EQ(l.FolderRect(1), c.h1) << c.open;
        EXPECT_EQ(l.FolderRect(2), c.h2) << c.open;
        EXPECT_EQ(l.InsideRect(), c.inside) << c.open;
        EXPECT_EQ(l.FolderRect(3), LayoutRect{}) << c.open;
    }
}

TEST(SkinBarLayoutTest, WithoutFoldersTheItemAreaIsTheClientAndNothingIsHit) {
    SkinBarLayout l;
    l.width = 170;
    l.height = 400;
    EXPECT_EQ(l.InsideRect(), (LayoutRect{0, 0, 170, 400}));
    EXPECT_EQ(l.HitTest(10, 10).kind, SkinBarLayout::kNone);
}

TEST(SkinBarLayoutTest, ItemsStackWithFivePixelGapsAndAFixedRightEdge) {
    const SkinBarLayout l = ThreeFolders(0, {12, 0, 14});
    EXPECT_EQ(l.ItemRect(0), (LayoutRect{3, 34, 160, 46}));
    // An empty text has no height; the next item still follows five pixels lower.
    EXPECT_EQ(l.ItemRect(1), (LayoutRect{3, 51, 160, 51}));
    EXPECT_EQ(l.ItemRect(2), (LayoutRect{3, 56, 160, 70}));
    EXPECT_EQ(l.ItemRect(3), LayoutRect{});
}

TEST(SkinBarLayoutTest, ItemsBeforeTheFirstShownShiftTheList) {
    SkinBarLayout l = ThreeFolders(0, {12, 12, 12});
    l.firstItem = 1;
    EXPECT_EQ(l.ItemRect(1).top, 34);
    EXPECT_EQ(l.ItemRect(0).top, 34 - 17);
}

TEST(SkinBarLayoutTest, VisibleRangeEndsAtTheLastItemThatFits) {
    // Item area 29..340: items of 100 end at 134, 239, 344.
    const SkinBarLayout tall = ThreeFolders(0, {100, 100, 100});
    EXPECT_EQ(tall.VisibleRange(), (std::pair{0, 1}));
    const SkinBarLayout fits = ThreeFolders(0, {12, 12, 12, 12});
    EXPECT_EQ(fits.VisibleRange(), (std::pair{0, 3}));
    const SkinBarLayout none = ThreeFolders(0, {400});
    EXPECT_LT(none.VisibleRange().second, none.VisibleRange().first);
}

TEST(SkinBarLayoutTest, HitTestOrder) {
    const SkinBarLayout l = ThreeFolders(0, {12, 12});
    const LayoutRect up{140, 34, 156, 50};
    using H = SkinBarLayout::Hit;
    EXPECT_EQ(l.HitTest(50, 10), (H{SkinBarLayout::kFolder, 0}));
    EXPECT_EQ(l.HitTest(50, 345), (H{SkinBarLayout::kFolder, 1}));
    EXPECT_EQ(l.HitTest(50, 399), (H{SkinBarLayout::kFolder, 2}));
    EXPECT_EQ(l.HitTest(50, 40), (H{SkinBarLayout::kItem, 0}));
    EXPECT_EQ(l.HitTest(50, 55), (H{SkinBarLayout::kItem, 1}));
    // The arrow wins over the item under it; past the fixed right edge nothing is hit.
    EXPECT_EQ(l.HitTest(145, 40, up), (H{SkinBarLayout::kUpArrow, -1}));
    EXPECT_EQ(l.HitTest(165, 40), H{});
    EXPECT_EQ(l.HitTest(50, 200), H{});
}

} // namespace
} // namespace norvex
