// The windows on a 200 % screen: QT_SCALE_FACTOR=2 on the offscreen screen, so every
// window of this program draws at device pixel ratio 2. Sizes and places stay the
// documented ones in device-independent pixels; the skin is drawn from its double-size
// art pixel for pixel, not stretched from the 1x bitmaps.
#include "app/gui/NorvexDlg.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "notify/gui/TaskbarCtrl.h"
#include "platform/Endpoints.h"
#include "platform/Paths.h"
#include "sitestats/gui/TavoDlg.h"
#include "support/MainWindowTest.h"
#include "support/QtTestApp.h"
#include "ui/gui/Resources.h"
#include "ui/gui/SettingsHtmlDialog.h"
#include "ui/gui/SkinBarCtrl.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace norvex {
namespace {

QApplication &App2x() {
    // Read when the application object is made, the first time this runs.
    qputenv("QT_SCALE_FACTOR", "2");
    return test::App();
}

QImage Art2x(const char *path) {
    return QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_RGB32);
}

// Number of pixels that differ between `shot` (from device pixel `at`) and `art`
// (from `from`, `size` device pixels).
int Mismatches(const QImage &shot, QPoint at, const QImage &art, QPoint from, QSize size) {
    int bad = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            bad += shot.pixel(at.x() + x, at.y() + y) != art.pixel(from.x() + x, from.y() + y);
    return bad;
}

TEST(HighDensityTest, BitmapsAndIconsKeepTheirSizeInDeviceIndependentPixels) {
    App2x();
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    const struct {
        int id, w, h;
        bool doubled;
    } table[] = {
        // clang-format off
        {131, 160, 29, true}, {132, 1, 29, true},  {133, 2, 29, true},   {137, 630, 55, true},
        {138, 1, 74, true},   {139, 25, 27, true}, {141, 15, 15, true},  {143, 15, 15, true},
        {144, 170, 30, true}, {145, 170, 7, true}, {146, 170, 30, true}, {147, 170, 30, true},
        {148, 170, 1, true},  {152, 16, 16, true}, {154, 71, 25, true},  {155, 71, 25, true},
        {180, 100, 35, true}, {198, 71, 25, true}, {204, 107, 44, true}, {205, 15, 17, true},
        {206, 1, 24, true},   {210, 15, 15, true},
        // The settings header (title and gear) has its double-size drawing; the settings
        // page's buttons and the trends bullets keep their one drawing.
        {166, 158, 48, true}, {168, 1, 48, true}, {169, 121, 48, true},
        {173, 69, 22, false}, {215, 11, 11, false},
        // clang-format on
    };
    for (const auto &b : table) {
        SCOPED_TRACE(b.id);
        const QPixmap pm = LoadBitmapRes(b.id);
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(BitmapSize(pm), QSize(b.w, b.h));
        EXPECT_EQ(pm.devicePixelRatio(), b.doubled ? 2.0 : 1.0);
        EXPECT_EQ(pm.size(), QSize(b.w, b.h) * (b.doubled ? 2 : 1));
    }
    for (int id : {128, 150, 153, 201}) {
        SCOPED_TRACE(id);
        const QPixmap pm = LoadIconPixmapRes(id);
        EXPECT_EQ(BitmapSize(pm), QSize(32, 32));
        EXPECT_EQ(pm.devicePixelRatio(), 2.0);
        const QPixmap sharp = LoadIconRes(id).pixmap(QSize(32, 32), 2.0);
        EXPECT_EQ(sharp.size(), QSize(64, 64));
        EXPECT_EQ(sharp.toImage().convertToFormat(QImage::Format_ARGB32),
                  pm.toImage().convertToFormat(QImage::Format_ARGB32));
    }
}

class HighDensityWindowTest : public test::MainWindowTest {
protected:
    void StartApp() override { App2x(); }
};

TEST_F(HighDensityWindowTest, MainWindowKeepsTheDocumentedLayout) {
    Make(true);
    EXPECT_EQ(dlg->devicePixelRatio(), 2.0);
    EXPECT_EQ(dlg->size(), QSize(637, 469));
    EXPECT_EQ(dlg->Sidebar()->geometry(), QRect(3, 97, 170, 337));
    const struct {
        const char *name;
        QRect rect;
    } children[] = {
        {"closeButton", QRect(637 - 24, 8, 15, 15)},
        {"minimizeButton", QRect(637 - 43, 8, 15, 15)},
        {"settingsButton", QRect(4, 436, 80, 26)},
        {"makerLink", QRect(637 - 74, 42, 60, 15)},
    };
    for (const auto &c : children) {
        const auto *w = dlg->findChild<QWidget *>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.rect) << c.name;
    }
    // The sidebar's folder headers are 30 high, as their bitmaps say in 1x pixels.
    QRect header;
    ASSERT_TRUE(dlg->Sidebar()->GetFolderRect(0, header));
    EXPECT_EQ(header.height(), 30);
}

TEST_F(HighDensityWindowTest, MainWindowDrawsTheDoubleSizeArtPixelForPixel) {
    Make(true);
    const QImage shot = dlg->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(1274, 938));

    // Banner inside its box at (4,36), unscaled, left of the maker's link at x = 563.
    const QImage banner = Art2x(":/bitmaps/137@2x.png");
    ASSERT_EQ(banner.size(), QSize(1260, 110));
    EXPECT_EQ(Mismatches(shot, {8, 72}, banner, {0, 0}, {1100, 110}), 0);

    // Title strip at (0,1), right of the logo (which ends at x = 35).
    const QImage title = Art2x(":/bitmaps/131@2x.png");
    EXPECT_EQ(Mismatches(shot, {72, 2}, title, {72, 0}, {248, 58}), 0);

    // The open folder's header at the sidebar's top, right of its name: the open look
    // with its chevron, drawn through the sidebar's off-screen surface. The header starts
    // one row above the sidebar, so its first row is not on show.
    QRect header;
    ASSERT_TRUE(dlg->Sidebar()->GetFolderRect(0, header));
    const QPoint at = (dlg->Sidebar()->mapTo(dlg.get(), header.topLeft()) + QPoint(140, 1)) * 2;
    const QImage open = Art2x(":/bitmaps/147@2x.png");
    EXPECT_EQ(Mismatches(shot, at, open, {280, 2}, {60, 58}), 0);
}

// The settings dialog's header: title and gear from their double-size drawing, not the
// 1x picture stretched.
TEST_F(HighDensityWindowTest, SettingsHeaderDrawsItsDoubleSizeArt) {
    CSettingsHtmlDialog settings;
    settings.show();
    const QImage shot = settings.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage left = Art2x(":/bitmaps/166@2x.png");
    ASSERT_EQ(left.size(), QSize(316, 96));
    EXPECT_EQ(Mismatches(shot, {0, 0}, left, {0, 0}, {316, 96}), 0);
}

TEST_F(HighDensityWindowTest, FloatWindowDrawsItsDoubleSizeBackground) {
    CTavoDlg tavo;
    EXPECT_EQ(tavo.size(), QSize(CTavoDlg::kWidth, CTavoDlg::kHeight));
    const QImage shot = tavo.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(214, 88));
    // The "IP" and "PV" labels belong to the background; the counters start at x = 30.
    const QImage back = Art2x(":/bitmaps/204@2x.png");
    EXPECT_EQ(Mismatches(shot, {0, 0}, back, {0, 0}, {58, 88}), 0);
}

// The popup's page shows its close box from the 2x art: somewhere near the title bar's
// right end every opaque pixel of the 2x picture is on screen unchanged.
TEST_F(HighDensityWindowTest, PopupPageShowsTheDoubleSizeCloseBox) {
    CTaskbarCtrl popup;
    popup.SetWorkAreaProvider([] { return QRect(0, 0, 400, 300); });
    popup.ShowNotice(NoticeItem{"t", "c", ""});
    const QImage shot = popup.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shot.size(), QSize(512, 320));
    const QImage close =
        QImage(QStringLiteral(":/bitmaps/210@2x.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(close.size(), QSize(30, 30));
    auto matchesAt = [&](int ox, int oy) {
        for (int y = 0; y < close.height(); ++y)
            for (int x = 0; x < close.width(); ++x)
                if (qAlpha(close.pixel(x, y)) == 255 &&
                    shot.pixel(ox + x, oy + y) != close.pixel(x, y))
                    return false;
        return true;
    };
    bool found = false;
    for (int oy = 0; oy <= 20 && !found; ++oy)
        for (int ox = 512 - 60; ox <= 512 - 30 && !found; ++ox)
            found = matchesAt(ox, oy);
    EXPECT_TRUE(found);
    popup.HidePopup();
}

} // namespace
} // namespace norvex
