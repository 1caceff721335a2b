#pragma once
// The panels the main window shows in its content area, one at a time (rank, trends,
// MD5, history, webmaster figures, web pages), and the notification popup.  The layout pass says which
// one is on show and where.
#include "ui/MainLayout.h"

#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace norvex {

class CAlexaDlg;
class CHotToolDialog;
class CMD5Dlg;
class CTaskbarCtrl;
class CTrendDlg;
class HistoryPanel;
class WebmasterPanel;

// A top-level window without an owner (the popup, the float window) that goes when
// `owner` goes.
void DeleteWithOwner(QObject *owner, QWidget *window);

class MainPanels {
public:
    enum Kind { KindAlexa, KindTrend, KindMd5, KindWeb, KindHistory, KindWebmaster };

    // Builds them hidden, as children of `owner`; the popup is a window of its own that
    // goes with the owner.  `message` shows the history panel's message boxes.
    void Create(QWidget *owner, std::function<void(const QString &)> message);
    bool Created() const { return m_alexa != nullptr; }

    QWidget *Widget(Kind kind) const;
    // Shows the panel at `rect` or hides it; nothing before Create.
    void SetVisible(Kind kind, bool visible, const LayoutRect &rect);

    CAlexaDlg *Alexa() const { return m_alexa; }
    CMD5Dlg *Md5() const { return m_md5; }
    HistoryPanel *HistoryView() const { return m_history; }
    WebmasterPanel *WebmasterView() const { return m_webmaster; }
    CHotToolDialog *WebView() const { return m_web; }
    CTaskbarCtrl *Popup() const { return m_popup; }

private:
    CAlexaDlg *m_alexa = nullptr;
    CTrendDlg *m_trend = nullptr;
    CMD5Dlg *m_md5 = nullptr;
    HistoryPanel *m_history = nullptr;
    WebmasterPanel *m_webmaster = nullptr;
    CHotToolDialog *m_web = nullptr;
    CTaskbarCtrl *m_popup = nullptr;
};

} // namespace norvex
