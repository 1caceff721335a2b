#include "app/gui/NorvexApp.h"

#include "app/gui/NorvexDlg.h"
#include "core/AppSettings.h"
#include "core/InitFile.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace norvex {

bool HasHandOverMarker(const QStringList &arguments) {
    for (const QString &arg : arguments)
        if (arg.contains(QStringLiteral("$temp$")))
            return true;
    return false;
}

int CNorvexApp::InitInstance(const QStringList &arguments) {
    {
        CInitFile ini;
        ini.LoadAll(AppSettings);
    }
    CNorvexDlg dlg(HasHandOverMarker(arguments));
    // bench/startup.sh reads when the first frame was painted.
    if (std::getenv("NORVEX_BENCH"))
        QObject::connect(&dlg, &CNorvexDlg::FirstFramePainted, [] {
            timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            std::fprintf(stderr, "first-frame-ns %lld\n",
                         static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
        });
    // The window has no modal loop of its own: hiding it to the tray must leave the
    // program running, and the float window and the popup must take the mouse. Its
    // end (close button, Escape, Alt+F4, the system menu, the update hand-over) ends
    // the run.
    QObject::connect(
        &dlg, &QDialog::finished, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    if (!dlg.StartShown())
        return 1;
    QApplication::exec();
    return 0;
}

} // namespace norvex
