// Where the windows land on a real X server with a window manager (run by
// tests/desktop/run-on-xvfb.sh: Xvfb, openbox). Run at QT_SCALE_FACTOR 1 and 2: every
// place is documented in device-independent pixels, and the X server must show it at
// that many device pixels times the scale.
#include "app/gui/NorvexDlg.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "notify/gui/TaskbarCtrl.h"
#include "platform/Endpoints.h"
#include "platform/Paths.h"
#include "sitestats/gui/TavoDlg.h"
#include "support/HttpTestServer.h"
#include "support/QtTestApp.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace norvex {
namespace {

using test::TempDir;

qreal Scale() {
    return qApp->devicePixelRatio();
}

QRect WorkArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window's place and size on the X server (device pixels, relative to the root), as
// xwininfo reads them from the server.
QRect XGeometry(const QWidget &w) {
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(w.winId())});
    if (!p.waitForFinished(5000))
        return {};
    QRect r;
    for (QByteArray line : p.readAllStandardOutput().split('\n')) {
        line = line.trimmed();
        const int colon = line.indexOf(':');
        const QByteArray key = line.left(colon);
        const int value = line.mid(colon + 1).trimmed().toInt();
        if (key == "Absolute upper-left X")
            r.moveLeft(value);
        else if (key == "Absolute upper-left Y")
            r.moveTop(value);
        else if (key == "Width")
            r.setWidth(value);
        else if (key == "Height")
            r.setHeight(value);
    }
    return r;
}

QRect Device(const QRect &logical) {
    const qreal s = Scale();
    return QRect(qRound(logical.x() * s), qRound(logical.y() * s), qRound(logical.width() * s),
                 qRound(logical.height() * s));
}

// Waits until the window is mapped and the window manager has stopped moving it. The
// limits are generous: the machine running the tests may be busy.
constexpr int kWaitMs = 20000;

bool WaitSettled(QWidget &w) {
    if (!test::WaitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, kWaitMs))
        return false;
    // Settled: the same place read for half a second.  A failed read (an empty rectangle)
    // never counts, and on a busy machine a few quick equal reads can all come before the
    // window manager's move.
    QRect last;
    QElapsedTimer still;
    return test::WaitFor(
        [&] {
            const QRect now = XGeometry(w);
            if (now.isEmpty() || now != last || !still.isValid()) {
                last = now;
                still.start();
                return false;
            }
            return still.elapsed() >= 500;
        },
        kWaitMs);
}

// `geometry` is the window's client area in device-independent pixels.
void ExpectCentred(const QRect &geometry, const char *what) {
    const QPoint off = geometry.center() - WorkArea().center();
    // Qt opens a dialog 10 pixels left and 40 up from the middle, room for a frame and
    // caption it cannot know yet; the old place near the top-left corner was hundreds of
    // pixels away.
    EXPECT_LE(std::abs(off.x()), 64) << what << " at " << geometry.x() << "," << geometry.y();
    EXPECT_LE(std::abs(off.y()), 64) << what << " at " << geometry.x() << "," << geometry.y();
}

class PlacementTest : public testing::Test {
protected:
    void SetUp() override {
        test::App();
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (tests/desktop/run-on-xvfb.sh)";
        WorkerThreads::Instance().ResetForTests();
        SetEndpointsFileOverride(dir.Write("endpoints.ini", "[endpoints]\n"
                                                            "update=http://127.0.0.1:1\n"
                                                            "stats.api=http://127.0.0.1:1\n"
                                                            "maker.pages=http://127.0.0.1:1\n"));
    }
    void TearDown() override {
        SetSettingsFileOverride("");
        SetEndpointsFileOverride("");
        WorkerThreads::Instance().ResetForTests();
    }
    void UseSettings(int isNew) {
        SetSettingsFileOverride(dir.Write(
            "norvex.ini", "[CONFIG]\r\nIsNew=" + std::to_string(isNew) +
                              "\r\nAutoUpdate=0\r\nAutoSeo=0\r\nAutoPingAndPrompt=0\r\n"));
        SettingsRecord rec;
        rec.IsNew = isNew;
        rec.AutoSeo = 0;
        rec.AutoPingAndPrompt = 0;
        rec.AutoUpdate = 0;
        rec.AutoBind = 0;
        AppSettings.Replace(rec);
    }
    std::unique_ptr<CNorvexDlg> MakeMainWindow() {
        auto dlg = std::make_unique<CNorvexDlg>();
        dlg->PingMonitor().SetPingRunner(
            [](const std::string &, std::stop_token) { return std::string(); });
        return dlg;
    }

    TempDir dir;
};

// A first start: the prompt, then the settings dialog, both before the main window is on
// show. Each is seen on the server, then closed as the user would.
TEST_F(PlacementTest, FirstRunPromptAndSettingsDialogOpenInTheMiddleOfTheScreen) {
    UseSettings(1);
    auto dlg = MakeMainWindow();
    struct Seen {
        QString kind;
        QRect geometry, x;
    };
    std::vector<Seen> seen;
    QWidget *handled = nullptr;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!modal || modal == handled || !modal->isVisible())
            return;
        handled = modal;
        watch.stop();
        WaitSettled(*modal);
        seen.push_back({QString::fromLatin1(modal->metaObject()->className()), modal->geometry(),
                        XGeometry(*modal)});
        modal->reject();
        watch.start();
    });
    watch.start(50);
    ASSERT_TRUE(dlg->OnInitDialog());
    watch.stop();

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, QStringLiteral("QMessageBox"));
    EXPECT_EQ(seen[1].kind, QStringLiteral("norvex::CSettingsHtmlDialog"));
    for (const Seen &s : seen) {
        SCOPED_TRACE(s.kind.toStdString());
        ExpectCentred(s.geometry, "dialog");
        EXPECT_EQ(s.x, Device(s.geometry));
    }

    // The main window then opens where the dialogs were centred, at its documented size.
    dlg->show();
    ASSERT_TRUE(WaitSettled(*dlg));
    EXPECT_EQ(dlg->size(), QSize(637, 469));
    EXPECT_EQ(XGeometry(*dlg), Device(dlg->geometry()));
    ExpectCentred(dlg->geometry(), "main window");
    dlg->OnDestroy();
}

TEST_F(PlacementTest, FloatWindowSitsAtTheTopRightOfTheScreen) {
    UseSettings(0);
    CTavoDlg tavo;
    tavo.PlaceOnScreen();
    tavo.show();
    ASSERT_TRUE(WaitSettled(tavo));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect expected(screen.right() + 1 - 20 - CTavoDlg::kWidth, 20, CTavoDlg::kWidth,
                         CTavoDlg::kHeight);
    EXPECT_EQ(tavo.geometry(), expected);
    EXPECT_EQ(XGeometry(tavo), Device(expected));
}

TEST_F(PlacementTest, PopupRisesIntoTheBottomRightCornerOfTheWorkArea) {
    UseSettings(0);
    CTaskbarCtrl popup;
    popup.ShowNotice(NoticeItem{"title", "content", ""});
    ASSERT_TRUE(test::WaitFor([&] { return popup.GetState() == CTaskbarCtrl::Shown; }, kWaitMs));
    ASSERT_TRUE(WaitSettled(popup));
    const QRect area = WorkArea();
    const QRect expected(area.right() + 1 - 256, area.bottom() + 1 - 160, 256, 160);
    EXPECT_EQ(popup.geometry(), expected);
    EXPECT_EQ(XGeometry(popup), Device(expected));
    popup.HidePopup();
}

} // namespace
} // namespace norvex
