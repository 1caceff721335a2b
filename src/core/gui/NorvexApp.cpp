#include "core/gui/NorvexApp.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/gui/NorvexDlg.h"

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
    dlg.OnInitDialog();
    dlg.exec();
    return 0;
}

} // namespace norvex
