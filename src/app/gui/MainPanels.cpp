#include "app/gui/MainPanels.h"

#include "core/Observation.h"
#include "history/HistoryRecorder.h"
#include "history/gui/HistoryPanel.h"
#include "history/gui/WebmasterPanel.h"
#include "nettools/gui/MD5Dlg.h"
#include "notify/gui/TaskbarCtrl.h"
#include "sitestats/gui/AlexaDlg.h"
#include "sitestats/gui/TrendDlg.h"
#include "ui/gui/HotToolDialog.h"

#include <QPointer>

namespace norvex {

void DeleteWithOwner(QObject *owner, QWidget *window) {
    QObject::connect(owner, &QObject::destroyed,
                     [w = QPointer<QWidget>(window)] { delete w.data(); });
}

void MainPanels::Create(QWidget *owner, std::function<void(const QString &)> message) {
    if (Created())
        return;
    m_popup = new CTaskbarCtrl();
    DeleteWithOwner(owner, m_popup);
    m_alexa = new CAlexaDlg(owner);
    m_trend = new CTrendDlg(owner);
    m_web = new CHotToolDialog(owner);
    m_md5 = new CMD5Dlg(owner);
    // The history file the program records into (none when it could not be used).
    m_history = new HistoryPanel(
        std::dynamic_pointer_cast<HistoryRecorder>(CurrentObservationSink()), owner);
    m_history->message = std::move(message);
    m_webmaster = new WebmasterPanel(m_history->Recorder(), owner);
    for (QWidget *w : {static_cast<QWidget *>(m_alexa), static_cast<QWidget *>(m_trend),
                       static_cast<QWidget *>(m_web), static_cast<QWidget *>(m_md5),
                       static_cast<QWidget *>(m_history), static_cast<QWidget *>(m_webmaster)})
        w->hide();
}

QWidget *MainPanels::Widget(Kind kind) const {
    switch (kind) {
    case KindAlexa:
        return m_alexa;
    case KindTrend:
        return m_trend;
    case KindHistory:
        return m_history;
    case KindWebmaster:
        return m_webmaster;
    case KindMd5:
        return m_md5;
    case KindWeb:
        return m_web;
    }
    return nullptr;
}

void MainPanels::SetVisible(Kind kind, bool visible, const LayoutRect &r) {
    QWidget *w = Widget(kind);
    if (!w)
        return;
    if (visible) {
        const QRect g(r.left, r.top, r.Width(), r.Height());
        if (w->geometry() != g)
            w->setGeometry(g);
    }
    // isHidden, not isVisible: the state must hold while the window itself is hidden.
    if (w->isHidden() == visible)
        w->setVisible(visible);
}

} // namespace norvex
