#pragma once
// The main window's layout pass as a pure function: the selection state and the client
// size go in; the rectangles, visibility changes, texts and the table mode to rebuild
// come out.  The window applies the result to its children and paints the boxes.
#include "ui/LayoutRect.h"
#include "ui/ResourceIds.h"

#include <string>

namespace norvex {

// What the pass does to a child's visibility: leave it, show it, hide it.
enum class LayoutVis { Keep, Show, Hide };

struct MainLayoutInput {
    int width = 637;
    int height = 469;
    int titleLeftHeight = 29;             // bitmap 131
    int bannerHeight = 55;                // bitmap 137
    int openFolder = 0;                   // the sidebar's open folder
    int folderIcon = res::kIconSeoFolder; // m_folderIcon
    int selectedItem = 0;                 // m_selectedItem; -1 while only a folder is open
    bool itemSelected = false;
    bool showFolderText = true;
    int lastOutputTool = -1;
};

struct MainLayout {
    LayoutRect bannerBox;  // B1, outlined; the banner is stretched one pixel inside it
    LayoutRect contentBox; // B3, outlined
    LayoutRect headerBand; // bitmap 138 stretched over it
    LayoutRect sidebar;
    LayoutRect tipText; // the tip line
    int tipTextId = 0;
    int iconId = res::kIconSeoFolder;
    int iconX = 200, iconY = 110;

    LayoutVis folderTextVis = LayoutVis::Keep; // the folder caption
    LayoutRect folderTextRect;
    int folderTextId = -1; // string to set, -1 for no change

    // Panels: each is shown exactly when its item is chosen.
    LayoutRect panelRect;
    bool alexaVisible = false, trendVisible = false, md5Visible = false, webVisible = false;
    bool historyVisible = false;   // the SEO folder's history item
    bool webmasterVisible = false; // and its webmaster services' item
    // Page index of the web panel to navigate to (folder 1 item), -1 for none.
    int webPageItem = -1;

    LayoutVis seoListVis = LayoutVis::Keep;
    LayoutRect seoListRect;
    int seoListMode = -1; // 0 inclusion, 1 backlinks, -1 no rebuild

    // Query bar of the lookup tools (label, address box, button, output).
    LayoutVis labelVis = LayoutVis::Keep, editVis = LayoutVis::Keep, buttonVis = LayoutVis::Keep,
              outputVis = LayoutVis::Keep;
    bool drawQueryBar = false;
    LayoutRect queryBar, editRect, buttonRect, outputRect;
    bool placeQueryControls = false;
    std::string buttonCaption; // code page 936; empty for no change
    bool clearOutput = false;
    int lastOutputTool = -1;

    LayoutRect btnSettings, btnHelp;
};

MainLayout ComputeMainLayout(const MainLayoutInput &in);

// Full address of the web page shown for item `item` of the recommendations folder
// (empty for an unknown item), and of the help page.
std::string HotToolPageUrl(int item);
std::string HelpPageUrl();

} // namespace norvex
