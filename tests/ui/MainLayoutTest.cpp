#include "ui/MainLayout.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

MainLayoutInput Folder(int folder, int icon = 150) {
    MainLayoutInput in;
    in.openFolder = folder;
    in.folderIcon = icon;
    in.selectedItem = -1;
    in.itemSelected = false;
    in.showFolderText = true;
    return in;
}

MainLayoutInput Item(int folder, int item, int lastOutputTool = -1) {
    MainLayoutInput in;
    in.openFolder = folder;
    in.selectedItem = item;
    in.itemSelected = true;
    in.showFolderText = false;
    in.lastOutputTool = lastOutputTool;
    return in;
}

TEST(MainLayout, StartShowsFolderZeroDescription) {
    MainLayoutInput in; // the window's initial state
    MainLayout L = ComputeMainLayout(in);
    EXPECT_EQ(L.bannerBox, (LayoutRect{3, 35, 635, 92}));
    EXPECT_EQ(L.contentBox, (LayoutRect{176, 97, 634, 461}));
    EXPECT_EQ(L.sidebar, LayoutRect::At(3, 97, 170, 337));
    EXPECT_EQ(L.headerBand, (LayoutRect{177, 98, 633, 172}));
    EXPECT_EQ(L.tipText, LayoutRect::At(240, 118, 384, 50));
    EXPECT_EQ(L.folderTextVis, LayoutVis::Show);
    EXPECT_EQ(L.folderTextRect, LayoutRect::At(182, 175, 448, 279));
    EXPECT_EQ(L.folderTextId, 150);
    EXPECT_EQ(L.tipTextId, 103); // k = m_selectedItem = 0
    EXPECT_EQ(L.iconId, 150);
    EXPECT_EQ(L.seoListVis, LayoutVis::Hide);
    EXPECT_EQ(L.outputVis, LayoutVis::Hide);
    EXPECT_FALSE(L.alexaVisible || L.trendVisible || L.md5Visible || L.webVisible);
    EXPECT_EQ(L.seoListMode, -1);
    EXPECT_EQ(L.btnSettings, LayoutRect::At(4, 436, 80, 26));
    EXPECT_EQ(L.btnHelp, LayoutRect::At(92, 436, 80, 26));
}

TEST(MainLayout, OpeningAFolderShowsItsDescriptionTipAndIcon) {
    for (int f = 0; f < 3; ++f) {
        static const int kIcons[3] = {150, 201, 153};
        MainLayout L = ComputeMainLayout(Folder(f, kIcons[f]));
        EXPECT_EQ(L.folderTextId, 150 + f);
        EXPECT_EQ(L.tipTextId, 103 + f);
        EXPECT_EQ(L.iconId, kIcons[f]);
        EXPECT_FALSE(L.alexaVisible || L.trendVisible || L.md5Visible || L.webVisible);
        EXPECT_EQ(L.labelVis, LayoutVis::Hide);
        EXPECT_EQ(L.editVis, LayoutVis::Hide);
        EXPECT_EQ(L.buttonVis, LayoutVis::Hide);
        EXPECT_EQ(L.outputVis, LayoutVis::Hide);
        EXPECT_EQ(L.webPageItem, -1);
    }
}

TEST(MainLayout, EachItemShowsItsPanelAndTip) {
    struct Case {
        int folder, item;
        bool alexa, trend, md5, web;
        int seoMode;
        bool history = false;
        bool webmaster = false;
    };
    const Case cases[] = {
        {0, 0, false, false, false, false, 0},  {0, 1, false, false, false, false, 1},
        {0, 2, true, false, false, false, -1},  {0, 3, false, true, false, false, -1},
        {0, 4, false, false, false, false, -1, true},
        {0, 5, false, false, false, false, -1, false, true},
        {1, 0, false, false, false, true, -1},  {1, 3, false, false, false, true, -1},
        {2, 0, false, false, false, false, -1}, {2, 3, false, false, true, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.folder << "/" << c.item);
        MainLayout L = ComputeMainLayout(Item(c.folder, c.item));
        EXPECT_EQ(L.alexaVisible, c.alexa);
        EXPECT_EQ(L.trendVisible, c.trend);
        EXPECT_EQ(L.md5Visible, c.md5);
        EXPECT_EQ(L.webVisible, c.web);
        EXPECT_EQ(L.historyVisible, c.history);
        EXPECT_EQ(L.webmasterVisible, c.webmaster);
        EXPECT_EQ(L.seoListMode, c.seoMode);
        EXPECT_EQ(L.tipTextId, 1000 + 100 * c.folder + c.item);
        EXPECT_EQ(L.folderTextVis, LayoutVis::Hide);
        EXPECT_EQ(L.panelRect, LayoutRect::At(177, 172, 456, 287));
        EXPECT_EQ(L.webPageItem, c.folder == 1 ? c.item : -1);
    }
}

TEST(MainLayout, SeoListPlacementHidesTheQueryControls) {
    MainLayout L = ComputeMainLayout(Item(0, 1));
    EXPECT_EQ(L.seoListVis, LayoutVis::Show);
    EXPECT_EQ(L.seoListRect, LayoutRect::At(177, 173, 456, 287));
    EXPECT_EQ(L.outputVis, LayoutVis::Hide);
    EXPECT_EQ(L.editVis, LayoutVis::Hide);
}

TEST(MainLayout, RankPanelThenToolsFolderShowsOnlyTheDescription) {
    MainLayout L = ComputeMainLayout(Item(0, 2));
    EXPECT_TRUE(L.alexaVisible);
    EXPECT_EQ(L.seoListVis, LayoutVis::Hide);
    L = ComputeMainLayout(Folder(2, 153));
    EXPECT_FALSE(L.alexaVisible);
    EXPECT_EQ(L.folderTextId, 152);
    EXPECT_EQ(L.folderTextVis, LayoutVis::Show);
}

TEST(MainLayout, LookupToolsCaptionAndOutputClearing) {
    struct Case {
        int item, lastBefore;
        const char *caption;
        bool cleared;
    };
    const Case cases[] = {
        {0, -1, " 查 询 ", true},  // the first visit empties the output
        {1, 0, " 查 询 ", true},   // IP after whois
        {0, 1, " 查 询 ", true},   // whois again
        {1, 1, " 查 询 ", false},  // IP twice keeps the output
        {2, 0, " Ping... ", true}, // ping after whois
        {0, 2, " 查 询 ", true},   // and back
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        MainLayout L = ComputeMainLayout(Item(2, c.item, c.lastBefore));
        EXPECT_EQ(L.buttonCaption, c.caption);
        EXPECT_EQ(L.clearOutput, c.cleared);
        EXPECT_EQ(L.lastOutputTool, c.item);
        EXPECT_EQ(L.outputVis, LayoutVis::Show);
        EXPECT_EQ(L.labelVis, LayoutVis::Show);
        EXPECT_TRUE(L.drawQueryBar);
        EXPECT_EQ(L.queryBar, (LayoutRect{176, 172, 634, 202}));
        EXPECT_EQ(L.editRect, LayoutRect::At(277, 179, 280, 20));
        EXPECT_EQ(L.buttonRect, LayoutRect::At(567, 175, 60, 23));
        EXPECT_EQ(L.outputRect, LayoutRect::At(177, 203, 456, 257));
    }
}

TEST(MainLayout, Md5ItemHidesTheQueryControlsAndKeepsLastTool) {
    MainLayout L = ComputeMainLayout(Item(2, 3, 1));
    EXPECT_TRUE(L.md5Visible);
    EXPECT_EQ(L.outputVis, LayoutVis::Hide);
    EXPECT_EQ(L.buttonVis, LayoutVis::Hide);
    EXPECT_TRUE(L.buttonCaption.empty());
    EXPECT_FALSE(L.clearOutput);
    EXPECT_EQ(L.lastOutputTool, 1);
}

TEST(MainLayout, BoxesFollowTheBitmapHeightsAndClientSize) {
    MainLayoutInput in;
    in.width = 800;
    in.height = 600;
    in.titleLeftHeight = 0; // missing bitmaps
    in.bannerHeight = 0;
    MainLayout L = ComputeMainLayout(in);
    EXPECT_EQ(L.bannerBox, (LayoutRect{3, 6, 798, 8}));
    EXPECT_EQ(L.contentBox, (LayoutRect{176, 13, 797, 592}));
    EXPECT_EQ(L.sidebar, LayoutRect::At(3, 13, 170, 552));
}

TEST(MainLayout, WebPagesHaveTheirPaths) {
    EXPECT_NE(HotToolPageUrl(0).find("/tools/hot.html"), std::string::npos);
    EXPECT_NE(HotToolPageUrl(1).find("/hot.html"), std::string::npos);
    EXPECT_NE(HotToolPageUrl(2).find("/plus/toolnew.html"), std::string::npos);
    EXPECT_NE(HotToolPageUrl(3).find("/other/z_code.htm"), std::string::npos);
    EXPECT_TRUE(HotToolPageUrl(4).empty());
}

} // namespace
} // namespace norvex
