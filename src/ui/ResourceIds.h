#pragma once
// Names of the numbered resources the code loads by number: resources/bitmaps/NNN.png,
// icons/NNN.png, html/NNN.html and strings.txt.  A number used in code is named here.
namespace norvex::res {

// Icons.
inline constexpr int kIconApp = 128;
inline constexpr int kIconSeoFolder = 150;
inline constexpr int kIconToolsFolder = 153;
inline constexpr int kIconPicksFolder = 201;

// Main window frame.
inline constexpr int kBmpTitleLeft = 131;
inline constexpr int kBmpTitleFill = 132;
inline constexpr int kBmpTitleRight = 133;
inline constexpr int kBmpBanner = 137;
inline constexpr int kBmpHeaderBand = 138;
inline constexpr int kBmpLogo = 139;
inline constexpr int kBmpUpdating = 180;
inline constexpr int kBmpCloseHot = 140;
inline constexpr int kBmpClose = 141;
inline constexpr int kBmpMinimizeHot = 142;
inline constexpr int kBmpMinimize = 143;
inline constexpr int kBmpSettingsButton = 154;
inline constexpr int kBmpSettingsButtonHot = 157;
inline constexpr int kBmpHelpButton = 156;
inline constexpr int kBmpHelpButtonHot = 155;

// Sidebar, in the slot order the bar loads them.
inline constexpr int kBmpBarFolder = 146;
inline constexpr int kBmpBarFolderHot = 144;
inline constexpr int kBmpBarFolderOpen = 147;
inline constexpr int kBmpBarItemBack = 148;
inline constexpr int kBmpBarBottomEdge = 145;
inline constexpr int kBmpBarMarker = 152;

// Settings page header row.
inline constexpr int kBmpSettingsHeaderLeft = 166;
inline constexpr int kBmpSettingsHeaderFill = 168;
inline constexpr int kBmpSettingsHeaderRight = 169;

// The query button of the tool panels, and the statistics float window.
inline constexpr int kBmpQueryButton = 198;
inline constexpr int kBmpQueryButtonHot = 197;
inline constexpr int kBmpFloatBackground = 204;

// HTML pages.
inline constexpr int kPageLoading = 106;
inline constexpr int kPageOffline = 107; // a web panel page that could not be loaded
inline constexpr int kPageNotice = 208;
inline constexpr int kPageTrend = 214;

// Strings.
inline constexpr int kStrAboutMenu = 101;

} // namespace norvex::res
