// The windows the main window owns besides its own controls: the rank and trends
// panels, the web page and MD5 panels, the notification popup, the float window, the
// settings dialog and the update check.
#include "core/gui/NorvexDlg.h"

#include "core/AppSettings.h"
#include "nettools/gui/MD5Dlg.h"
#include "ui/gui/HotToolDialog.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SettingsHtmlDialog.h"

namespace norvex {

void CNorvexDlg::CreatePanels() {
    m_webPanel = new CHotToolDialog(this);
    m_webPanel->hide();
    m_md5Panel = new CMD5Dlg(this);
    m_md5Panel->hide();
}

QWidget *CNorvexDlg::PanelWidget(PanelKind kind) const {
    switch (kind) {
    case PanelMd5:
        return m_md5Panel;
    case PanelWeb:
        return m_webPanel;
    default:
        return nullptr;
    }
}

void CNorvexDlg::SetPanelVisible(PanelKind kind, bool visible, const LayoutRect &r) {
    QWidget *w = PanelWidget(kind);
    if (!w)
        return;
    if (visible) {
        const QRect g(r.left, r.top, r.Width(), r.Height());
        if (w->geometry() != g)
            w->setGeometry(g);
    }
    if (w->isVisible() != visible)
        w->setVisible(visible);
}

void CNorvexDlg::QueryAlexaPanel() {}

void CNorvexDlg::PopupStep() {}

void CNorvexDlg::RunUpdateCheck() {}

void CNorvexDlg::PlaceFloatWindow() {}

void CNorvexDlg::UpdateFloatWindow() {}

void CNorvexDlg::RunFirstRunPrompt() {
    if (m_handOver || AppSettings.Snapshot().IsNew == 0)
        return;
    messageBox(
        AnsiToQString("由于是第一次登录或还未配置SEO地址，请设置SEO地址，然后点击“确定”按钮！"));
    OnSettingsButton();
}

void CNorvexDlg::OpenSettingsDialog() {
    CSettingsHtmlDialog dlg(this);
    dlg.SetSettingsAppliedHandler([this](intptr_t wparam) { OnSettingsApplied(wparam); });
    dlg.exec();
}

} // namespace norvex
