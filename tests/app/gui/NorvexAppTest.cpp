// The application object's run of the main window, driven from inside its event loop.
#include "app/gui/NorvexApp.h"
#include "app/gui/NorvexDlg.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "platform/Endpoints.h"
#include "platform/Paths.h"
#include "sitestats/gui/TavoDlg.h"
#include "support/HttpTestServer.h"
#include "support/MainWindowTest.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::Key;

// Returns the first top-level widget of type T, or nullptr when none exists.
template <class T> T *TopLevel() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            return t;
    return nullptr;
}

// Steps run one after another from a timer inside the program's event loop; a step
// returns false to be tried again at the next tick (its condition not met yet).
// `log` gets each finished step's name, so a run that ended early shows where.
class Script : public QObject {
public:
    struct Step {
        std::string name;
        std::function<bool()> run;
    };
    // The timer starts here, before the application enters its event loop, so the first tick fires
    // inside that loop.
    Script(std::vector<Step> steps, std::vector<std::string> &log)
        : m_steps(std::move(steps)), m_log(log) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start(20);
        m_clock.start();
    }

private:
    // Once every step has finished, later ticks do nothing.
    void Tick() {
        if (m_next >= m_steps.size())
            return;
        // The 20-second limit counts from construction and covers the whole script, not each step.
        if (m_clock.elapsed() > 20000) {
            // Give up: end the run so the test reports instead of hanging.
            m_log.push_back("timed out at " + m_steps[m_next].name);
            // Jumping to the end stops all further steps.
            m_next = m_steps.size();
            // Closing the main dialog lets InitInstance return, so the test can report.
            if (CNorvexDlg *dlg = TopLevel<CNorvexDlg>())
                dlg->done(0);
            return;
        }
        // A step that returns false stays current and is called again on the next tick, 20 ms
        // later.
        if (m_steps[m_next].run())
            m_log.push_back(m_steps[m_next++].name);
    }

    std::vector<Step> m_steps;
    // A reference: the log must outlive the script, and the fixture's log member does.
    std::vector<std::string> &m_log;
    size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

class NorvexAppTest : public testing::Test {
protected:
    void SetUp() override {
        test::App();
        WorkerThreads::Instance().ResetForTests();
        // All five endpoints point at the same loopback address.
        std::string endpoints = "[endpoints]\n";
        for (const char *key : {"update", "maker.pages", "maker.help", "maker.link", "stats.api"})
            endpoints += std::string(key) + "=http://127.0.0.1:1\n";
        SetEndpointsFileOverride(dir.Write("endpoints.ini", endpoints));
        // A statistics account, so the float window is there; no monitors.
        SetSettingsFileOverride(
            dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\nAutoUpdate=0\r\nAutoSeo=0\r\n"
                                    "AutoPingAndPrompt=0\r\n[TAVO]\r\nAutoBind=1\r\nWebID=1\r\n"));
    }
    // Clears the overrides so later tests read their own files, and resets the worker threads.
    void TearDown() override {
        SetSettingsFileOverride("");
        SetEndpointsFileOverride("");
        WorkerThreads::Instance().ResetForTests();
    }
    // The script is created before the application so its timer is already running when
    // InitInstance enters the loop. The script is destroyed only after the loop ends.
    int Run(std::vector<Script::Step> steps) {
        Script script(std::move(steps), log);
        CNorvexApp app;
        return app.InitInstance({QStringLiteral("norvex")});
    }
    static CNorvexDlg *Main() { return TopLevel<CNorvexDlg>(); }

    test::TempDir dir;
    std::vector<std::string> log;
};

TEST_F(NorvexAppTest, HidingTheWindowKeepsTheProgramRunningUntilEscape) {
    const int rc = Run({
        {"shown", [] { return Main() && Main()->isVisible(); }},
        {"hidden by the tray",
         [] {
             // The first tray double-click hides the window.
             Main()->OnTrayMessage(CNorvexDlg::kTrayIconId, CNorvexDlg::kTrayDoubleClick);
             return !Main()->isVisible();
         }},
        {"still running, float window still there",
         [] { return TopLevel<CTavoDlg>() && TopLevel<CTavoDlg>()->isVisible(); }},
        {"shown by the tray",
         [] {
             // The same message again shows it, so the tray message toggles visibility.
             Main()->OnTrayMessage(CNorvexDlg::kTrayIconId, CNorvexDlg::kTrayDoubleClick);
             return Main()->isVisible();
         }},
        {"minimised",
         [] {
             Main()->OnMinimizeButton();
             // With a tray, minimising hides the window; without one it stays visible but
             // minimised.
             return Main()->TrayAvailable() ? !Main()->isVisible() : Main()->isMinimized();
         }},
        {"timers go on", [] { return Main()->TimerArmed(CNorvexDlg::kTimerHousekeeping); }},
        {"restored",
         [] {
             Main()->showNormal();
             return Main()->isVisible() && !Main()->isMinimized();
         }},
        {"escape",
         [] {
             Key(Main(), Qt::Key_Escape);
             return true;
         }},
    });
    // All eight steps finished in order, so none timed out.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "shown", "hidden by the tray", "still running, float window still there",
                       "shown by the tray", "minimised", "timers go on", "restored", "escape"}));
    EXPECT_EQ(rc, 0);
    // No main dialog remains once the run has ended.
    EXPECT_EQ(Main(), nullptr);
}

TEST_F(NorvexAppTest, EveryDocumentedEndEndsTheRun) {
    const std::vector<std::pair<const char *, std::function<void(CNorvexDlg *)>>> ends = {
        {"close button", [](CNorvexDlg *d) { d->OnCloseButton(); }},
        {"escape", [](CNorvexDlg *d) { Key(d, Qt::Key_Escape); }},
        {"window manager close", [](CNorvexDlg *d) { d->close(); }},
        {"system menu close", [](CNorvexDlg *d) { d->reject(); }},
    };
    for (const auto &[name, end] : ends) {
        SCOPED_TRACE(name);
        // The fixture is shared across loop iterations, so workers and the log are reset before
        // each run.
        WorkerThreads::Instance().ResetForTests();
        log.clear();
        QElapsedTimer t;
        t.start();
        const int rc = Run({
            {"shown", [] { return Main() && Main()->isVisible(); }},
            {"end",
             [&end = end] {
                 end(Main());
                 return true;
             }},
        });
        EXPECT_EQ(log, (std::vector<std::string>{"shown", "end"}));
        EXPECT_EQ(rc, 0);
        // Each end must finish well inside the script's 20-second give-up.
        EXPECT_LT(t.elapsed(), 10000);
    }
}

// The float window is dragged by any point while the main window runs: nothing may
// hold the input of the other top-level windows.
TEST_F(NorvexAppTest, FloatWindowIsDraggedByAnyPoint) {
    const QPoint delta(-300, 200);
    std::vector<std::pair<int, int>> moved; // x, y moved by each drag
    // Returns a step that presses at grip, a point inside the float window, and moves the pointer
    // by delta in four parts.
    auto drag = [&](QPoint grip) {
        return [&, grip] {
            CTavoDlg *f = TopLevel<CTavoDlg>();
            QWindow *w = f->windowHandle();
            const QPoint start = f->pos();
            QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, grip);
            // Local positions of the pointer's path, from where the window is now.
            for (int i = 1; i <= 4; ++i)
                QTest::mouseMove(w, start + grip + delta * i / 4 - f->pos());
            QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, start + grip + delta - f->pos());
            // Records how far the window moved; each drag should equal delta.
            moved.emplace_back(f->pos().x() - start.x(), f->pos().y() - start.y());
            return true;
        };
    };
    Run({
        {"shown",
         [] {
             return Main() && Main()->isVisible() && TopLevel<CTavoDlg>() &&
                    TopLevel<CTavoDlg>()->isVisible();
         }},
        {"drag by the middle", drag(QPoint(50, 20))},
        {"drag by a corner", drag(QPoint(2, CTavoDlg::kHeight - 3))},
        {"end",
         [] {
             Main()->OnCloseButton();
             return true;
         }},
    });
    const std::pair<int, int> expected(delta.x(), delta.y());
    // Both drags must have moved the window by exactly (-300, 200).
    EXPECT_EQ(moved, (std::vector<std::pair<int, int>>{expected, expected}));
}

} // namespace
} // namespace norvex
