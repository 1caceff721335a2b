// The desktop program.  It takes no options; NORVEX_INI names another settings file
// (tests, screenshots), as the command line tool's --ini does.
#include "app/SettingsHistory.h"
#include "app/gui/NorvexApp.h"
#include "platform/Logger.h"
#include "platform/Paths.h"
#include "ui/gui/HotToolDialog.h"
#include "ui/gui/QtText.h"
#include "ui/gui/Translations.h"

#include <QApplication>
#include <QMessageBox>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// A history fault (file moved aside, read-only, disk full) is told once, in a box that
// does not hold up the program; the history writer calls this from its own thread.
void ShowHistoryMessage(const std::string &cp936) {
    norvex::LogError("history", cp936);
    QString text = norvex::AnsiToQString(cp936);
    QMetaObject::invokeMethod(
        qApp,
        [text] {
            auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral(u"Norvex"), text);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        },
        Qt::QueuedConnection);
}

} // namespace

int main(int argc, char **argv) {
    // Reading the font configuration and caches is the largest single cost before the
    // first frame, which shows text.  It runs on another core while the display
    // connection and the plugins are set up; Qt's font database then finds it loaded.
    std::thread fonts([] { FcInit(); });
    // The popup and the float window need positions that Wayland does not grant.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (const char *ini = std::getenv("NORVEX_INI"); ini && *ini)
        norvex::SetSettingsFileOverride(ini);
    // Failures of the background work are kept in norvex.log under the data folder.
    if (norvex::MakeDirs(norvex::DataDir()) &&
        !norvex::Logger::Instance().SetFile(norvex::DataDir() + "norvex.log"))
        norvex::LogWarning("log", "cannot open " + norvex::DataDir() + "norvex.log");
    norvex::PrepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvex"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Standard buttons of message boxes in Chinese, as the texts that name them.
    norvex::InstallQtTranslations();
    // Every observation of the windows and monitors goes to the history file through a
    // writer thread; the windows never wait for it.
    std::shared_ptr<norvex::HistoryRecorder> history =
        norvex::HistoryRecorder::StartBackground(norvex::ProgramHistoryOptions(ShowHistoryMessage));
    norvex::SetObservationSink(history);
    fonts.join();
    norvex::CNorvexApp theApp;
    int status = theApp.InitInstance(QApplication::arguments());
    norvex::SetObservationSink(nullptr);
    if (history)
        history->Stop();
    return status;
}
