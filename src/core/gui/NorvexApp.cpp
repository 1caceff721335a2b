#include "core/gui/NorvexApp.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/gui/NorvexDlg.h"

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
    dlg.OnInitDialog();
    dlg.exec();
    return 0;
}

} // namespace norvex
