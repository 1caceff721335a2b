/*
 * Computes the main window's layout from the client size and the sidebar's selection as one pure
 * pass. The banner box sits below the title bitmap, the outlined content box and the sidebar start
 * five pixels below it, and every later rectangle is placed from the content box's top. With the
 * defaults (637×469, heights 29 and 55) the banner box is {3,35,635,92}, the content box is
 * {176,97,634,461} and the sidebar is {3,97,173,434}. The selection then picks which panels, lists
 * and query controls to show.
 */
#include "ui/MainLayout.h"

#include "platform/Endpoints.h"

namespace norvex {

MainLayout ComputeMainLayout(const MainLayoutInput &in) {
    const int W = in.width, H = in.height;
    MainLayout out;
    // Carried over first so that it comes back unchanged unless a lookup tool item below replaces
    // it.
    out.lastOutputTool = in.lastOutputTool;

    out.bannerBox = {3, in.titleLeftHeight + 6, W - 2, in.titleLeftHeight + in.bannerHeight + 8};
    const int b1Bottom = out.bannerBox.bottom;
    out.contentBox = {176, b1Bottom + 5, W - 3, H - 8};
    const int b3Top = out.contentBox.top;
    out.sidebar = LayoutRect::At(3, b1Bottom + 5, 170, H - b1Bottom - 40);
    out.headerBand = {out.contentBox.left + 1, b3Top + 1, out.contentBox.right - 1, b3Top + 75};
    out.tipText = LayoutRect::At(240, 118, W - 253, 50);

    const int folder = in.openFolder;
    // The folder caption hides the SEO list and the whole query bar, which the item branches below
    // may show again.
    if (in.showFolderText) {
        out.folderTextRect = LayoutRect::At(182, b3Top + 78, W - 189, H - b3Top - 93);
        out.folderTextId = 150 + folder;
        out.folderTextVis = LayoutVis::Show;
        out.seoListVis = LayoutVis::Hide;
        out.labelVis = out.editVis = out.buttonVis = out.outputVis = LayoutVis::Hide;
    } else {
        out.folderTextVis = LayoutVis::Hide;
    }

    out.iconId = in.folderIcon;
    // With an item chosen, folder 2 item 1 gives 1201. With only a folder open (item −1), folder 1
    // gives 104.
    if (in.itemSelected)
        out.tipTextId = 1000 + 100 * folder + in.selectedItem;
    else
        out.tipTextId = 103 + (in.selectedItem == -1 ? folder : in.selectedItem);

    const int item = in.selectedItem;
    out.alexaVisible = folder == 0 && item == 2;
    out.md5Visible = folder == 2 && item == 3;
    out.trendVisible = folder == 0 && item == 3;
    out.historyVisible = folder == 0 && item == 4;
    out.webmasterVisible = folder == 0 && item == 5;
    out.webVisible = folder == 1 && item != -1;
    out.panelRect = LayoutRect::At(177, b3Top + 75, W - 181, H - b3Top - 85);

    // Each branch sets only the children it concerns; anything it leaves alone stays Keep, so the
    // window leaves that child as it is.
    if (in.itemSelected) {
        if (folder == 0 && (item == 0 || item == 1)) {
            out.seoListVis = LayoutVis::Show;
            out.seoListRect = LayoutRect::At(177, b3Top + 76, W - 181, H - b3Top - 85);
            out.labelVis = out.editVis = out.buttonVis = out.outputVis = LayoutVis::Hide;
            // Items 0 and 1 double as the table mode (0 inclusion, 1 backlinks). This tells the
            // window to rebuild the list.
            out.seoListMode = item;
        } else if (folder == 0 && item >= 2 && item <= 5) {
            out.seoListVis = LayoutVis::Hide;
        } else if (folder == 1) {
            out.webPageItem = item;
        } else if (folder == 2) {
            out.seoListVis = LayoutVis::Hide;
            out.drawQueryBar = true;
            out.queryBar = {176, b3Top + 75, W - 3, b3Top + 105};
            out.placeQueryControls = true;
            out.editRect = LayoutRect::At(277, b3Top + 82, 280, 20);
            out.buttonRect = LayoutRect::At(567, b3Top + 78, 60, 23);
            // Items 0 to 2 share the address box and the output area; only the button caption
            // differs.
            if (item >= 0 && item <= 2) {
                out.labelVis = out.editVis = out.buttonVis = LayoutVis::Show;
                out.buttonCaption = item == 2 ? " Ping... " : " 查 询 ";
                // The output is cleared only when the chosen tool differs from the one that last
                // wrote it. Returning to the same tool keeps its text.
                out.clearOutput = in.lastOutputTool != item;
                out.lastOutputTool = item;
                out.outputVis = LayoutVis::Show;
                out.outputRect = LayoutRect::At(177, b3Top + 106, W - 181, H - b3Top - 115);
            } else if (item == 3) {
                out.labelVis = out.editVis = out.buttonVis = out.outputVis = LayoutVis::Hide;
            }
        }
    }

    out.btnSettings = LayoutRect::At(4, H - 33, 80, 26);
    out.btnHelp = LayoutRect::At(92, H - 33, 80, 26);
    return out;
}

// Item 1 resolves "maker.soft" and item 3 resolves "maker.down", each passing "maker.pages" as a
// second argument to Endpoint. Unknown items return an empty string.
std::string HotToolPageUrl(int item) {
    switch (item) {
    case 0:
        return Endpoint("update") + "/tools/hot.html";
    case 1:
        return Endpoint("maker.soft", Endpoint("maker.pages")) + "/hot.html";
    case 2:
        return Endpoint("maker.pages") + "/plus/toolnew.html";
    case 3:
        return Endpoint("maker.down", Endpoint("maker.pages")) + "/other/z_code.htm";
    default:
        return {};
    }
}

std::string HelpPageUrl() {
    return Endpoint("maker.help");
}

} // namespace norvex
