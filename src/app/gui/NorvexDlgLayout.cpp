#include "app/gui/NorvexDlg.h"

#include "history/gui/HistoryPanel.h"
#include "history/gui/WebmasterPanel.h"
#include "nettools/gui/MD5Dlg.h"
#include "nettools/gui/QueryPanel.h"
#include "seo/gui/SeoListCtrl.h"
#include "ui/gui/HotToolDialog.h"
#include "ui/gui/QtText.h"
#include "ui/gui/Resources.h"
#include "ui/gui/SkinBarCtrl.h"
#include "ui/gui/SkinButton.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QWindow>

namespace norvex {
namespace {

const QColor kBackColor(0xF6, 0xF6, 0xF5);
const QColor kBoxColor(0xCC, 0xCC, 0xCC);

QRect ToQRect(const LayoutRect &r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

void ApplyVis(QWidget *w, LayoutVis vis) {
    if (!w || vis == LayoutVis::Keep)
        return;
    w->setVisible(vis == LayoutVis::Show);
}

void Place(QWidget *w, const LayoutRect &r) {
    if (w && w->geometry() != ToQRect(r))
        w->setGeometry(ToQRect(r));
}

// A 1-pixel outline with a white inside.
void DrawBox(QPainter &p, const LayoutRect &r) {
    p.fillRect(ToQRect(r), Qt::white);
    p.setPen(kBoxColor);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
}

QString StringText(int id) {
    QString s = LoadStringRes(id);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

} // namespace

MainLayoutInput CNorvexDlg::LayoutState() const {
    MainLayoutInput in;
    in.width = width();
    in.height = height();
    if (!m_bmpTitleLeft.isNull())
        in.titleLeftHeight = BitmapSize(m_bmpTitleLeft).height();
    if (!m_bmpBanner.isNull())
        in.bannerHeight = BitmapSize(m_bmpBanner).height();
    in.openFolder = OpenFolder();
    in.folderIcon = m_folderIcon;
    in.selectedItem = m_selectedItem;
    in.itemSelected = m_itemSelected;
    in.showFolderText = m_showFolderText;
    in.lastOutputTool = m_lastOutputTool;
    return in;
}

void CNorvexDlg::ApplyLayout() {
    if (!m_sidebar)
        return;
    const MainLayout L = ComputeMainLayout(LayoutState());
    Place(m_sidebar, L.sidebar);
    Place(m_tipText, L.tipText);

    if (L.folderTextVis == LayoutVis::Show) {
        Place(m_folderText, L.folderTextRect);
        m_folderText->setText(StringText(L.folderTextId));
    }
    ApplyVis(m_folderText, L.folderTextVis);
    m_tipText->setText(StringText(L.tipTextId));

    m_panels.SetVisible(MainPanels::KindAlexa, L.alexaVisible, L.panelRect);
    m_panels.SetVisible(MainPanels::KindTrend, L.trendVisible, L.panelRect);
    m_panels.SetVisible(MainPanels::KindMd5, L.md5Visible, L.panelRect);
    HistoryPanel *history = m_panels.HistoryView();
    if (L.historyVisible && history && history->isHidden())
        history->Reload(); // the sites and servers as the settings now have them
    m_panels.SetVisible(MainPanels::KindHistory, L.historyVisible, L.panelRect);
    WebmasterPanel *webmaster = m_panels.WebmasterView();
    if (L.webmasterVisible && webmaster && webmaster->isHidden())
        webmaster->Reload();
    m_panels.SetVisible(MainPanels::KindWebmaster, L.webmasterVisible, L.panelRect);
    m_panels.SetVisible(MainPanels::KindWeb, L.webVisible, L.panelRect);
    if (L.webPageItem >= 0 && m_panels.WebView())
        m_panels.WebView()->Navigate(AnsiToQString(HotToolPageUrl(L.webPageItem)));

    if (L.seoListVis == LayoutVis::Show)
        Place(m_seoList, L.seoListRect);
    ApplyVis(m_seoList, L.seoListVis);
    if (L.seoListMode >= 0)
        RefreshSeoList(L.seoListMode);
    PlaceUpdatingPicture();

    if (L.placeQueryControls) {
        Place(m_queryPanel->Edit(), L.editRect);
        Place(m_queryPanel->Button(), L.buttonRect);
    }
    if (!L.buttonCaption.empty())
        m_queryPanel->Button()->setText(AnsiToQString(L.buttonCaption));
    // A change of tool empties the output, then shows that tool's running query or the
    // result that came while another tool was on show.
    if (L.clearOutput)
        m_queryPanel->SwitchTool(L.lastOutputTool);
    m_lastOutputTool = L.lastOutputTool;
    if (L.outputVis == LayoutVis::Show)
        Place(m_queryPanel->OutputBox(), L.outputRect);
    ApplyVis(m_queryPanel->Label(), L.labelVis);
    ApplyVis(m_queryPanel->Edit(), L.editVis);
    ApplyVis(m_queryPanel->Button(), L.buttonVis);
    ApplyVis(m_queryPanel->OutputBox(), L.outputVis);

    Place(m_btnSettings, L.btnSettings);
    Place(m_btnHelp, L.btnHelp);
}

// "信息更新中" stands over the list of the mode being updated, and only while that
// list is on show.
void CNorvexDlg::PlaceUpdatingPicture() {
    if (!m_updatingPicture)
        return;
    const bool show = m_updatingMode >= 0 && !m_bmpUpdating.isNull() && OpenFolder() == 0 &&
                      m_itemSelected && m_selectedItem == m_updatingMode;
    if (m_updatingPicture->isHidden() != show)
        return;
    if (show)
        m_updatingPicture->raise();
    m_updatingPicture->setVisible(show);
}

bool CNorvexDlg::event(QEvent *e) {
    // The layout pass runs right before each paint of the window, outside the paint
    // handler itself: placing children or creating the web view while a painter is
    // open on the window would pull its backing store away.
    if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Show)
        ApplyLayout();
    return QDialog::event(e);
}

void CNorvexDlg::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (isMinimized()) {
        m_hIcon.paint(&p, rect());
        return;
    }
    const MainLayout L = ComputeMainLayout(LayoutState());
    PaintFrame(p, L);
    if (m_firstFrame) {
        m_firstFrame = false;
        emit FirstFramePainted();
    }
}

void CNorvexDlg::PaintFrame(QPainter &p, const MainLayout &L) {
    const int W = width();
    p.fillRect(rect(), kBackColor);

    const int leftW = BitmapSize(m_bmpTitleLeft).width();
    const int rightW = BitmapSize(m_bmpTitleRight).width();
    if (!m_bmpTitleLeft.isNull())
        p.drawPixmap(0, 1, m_bmpTitleLeft);
    if (!m_bmpTitleFill.isNull())
        p.drawPixmap(QRect(leftW, 1, W - rightW - leftW, BitmapSize(m_bmpTitleFill).height()),
                     m_bmpTitleFill);
    if (!m_bmpTitleRight.isNull())
        p.drawPixmap(W - rightW, 1, m_bmpTitleRight);
    if (!m_bmpLogo.isNull())
        p.drawPixmap(10, 3, m_bmpLogo);

    DrawBox(p, L.bannerBox);
    if (!m_bmpBanner.isNull())
        p.drawPixmap(ToQRect(L.bannerBox).adjusted(1, 1, -1, -1), m_bmpBanner);
    DrawBox(p, L.contentBox);
    if (!m_bmpHeader.isNull())
        p.drawPixmap(ToQRect(L.headerBand), m_bmpHeader);

    QPixmap icon = LoadIconPixmapRes(L.iconId);
    if (!icon.isNull())
        p.drawPixmap(QRect(L.iconX, L.iconY, 32, 32), icon);
    if (L.drawQueryBar)
        DrawBox(p, L.queryBar);
}

void CNorvexDlg::mousePressEvent(QMouseEvent *event) {
    const QPoint pos = event->position().toPoint();
    const int strip = m_bmpTitleRight.isNull() ? 29 : BitmapSize(m_bmpTitleRight).height();
    if (pos.y() >= 0 && pos.y() < strip) {
        if (event->button() == Qt::RightButton) {
            ShowSystemMenu(event->globalPosition().toPoint());
            return;
        }
        if (event->button() == Qt::LeftButton) {
            // Let the window manager move the window; fall back to moving it ourselves.
            if (!(windowHandle() && windowHandle()->startSystemMove())) {
                m_dragging = true;
                m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
            }
            return;
        }
    }
    QDialog::mousePressEvent(event);
}

void CNorvexDlg::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CNorvexDlg::mouseReleaseEvent(QMouseEvent *event) {
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void CNorvexDlg::ShowSystemMenu(const QPoint &globalPos) {
    if (m_sysMenu)
        m_sysMenu->exec(globalPos);
}

void CNorvexDlg::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // With a tray the program keeps watching from there: Escape hides the window as
        // the minimise button does.  Without one it ends the program.
        if (m_tray)
            hide();
        else
            reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts on the default button 1024 and never closes the window.
        OnQueryButton();
        return;
    case Qt::Key_Space:
        if (event->modifiers() & Qt::AltModifier) {
            ShowSystemMenu(mapToGlobal(QPoint(0, 29)));
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void CNorvexDlg::closeEvent(QCloseEvent *event) {
    // Alt+F4 and the window manager's close end the program like the close button.
    QDialog::closeEvent(event);
}

} // namespace norvex
