#include "sitestats/gui/TrendDlg.h"

#include "core/WorkerThreads.h"
#include "sitestats/TrendQuery.h"
#include "ui/ResourceIds.h"
#include "ui/gui/HtmlView.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SkinButton.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>

namespace norvex {

namespace {

QString Id(const char *id) {
    return QString::fromLatin1(id);
}
const char *kTabs[kTrendPaneCount] = {"tab0", "tab1", "tab2"};

} // namespace

CTrendDlg::CTrendDlg(QWidget *parent) : QWidget(parent), m_post(this) {
    setObjectName(QStringLiteral("CTrendDlg"));
    resize(456, 287);

    m_sites = new QLineEdit(this);
    m_sites->setObjectName(QStringLiteral("trendSites"));
    m_sites->setGeometry(8, 5, 300, 22);
    m_query = new CSkinButton(AnsiToQString(" 查 询 "), this);
    m_query->setObjectName(QStringLiteral("trendQuery"));
    m_query->SetBitmaps(res::kBmpQueryButton, res::kBmpQueryButtonHot, res::kBmpQueryButtonHot,
                        res::kBmpQueryButtonHot);
    m_query->SetCorner(2, 2);
    m_query->SetStretchEdges(false);
    m_query->setGeometry(316, 4, 58, 24);
    m_query->setDefault(true);
    connect(m_query, &QPushButton::clicked, this, &CTrendDlg::OnQuery);
    connect(m_sites, &QLineEdit::returnPressed, this, &CTrendDlg::OnQuery);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, 30, 456, 2);

    // The page keeps its top 33 pixels free for the edit and the button.
    m_view = new HtmlView(this);
    m_view->setObjectName(QStringLiteral("page214"));
    m_view->setGeometry(0, 33, 456, 254);
    m_view->LoadPage(res::kPageTrend);
    m_view->AddTabStrip({Id("tab0"), Id("tab1"), Id("tab2")},
                        {Id("main0"), Id("main1"), Id("main2")}, 0);
    m_view->OnClick(Id("navlabel"), [this] { SetNavOpen(true); });
    for (int i = 0; i < kTrendPaneCount; ++i)
        m_view->OnClick(Id(kTabs[i]), [this] { SetNavOpen(true); });
    // The strip grows while the pointer rests on it.
    connect(m_view, qOverload<const QUrl &>(&QTextBrowser::highlighted), this,
            [this](const QUrl &url) {
                if (url.path() == Id("navlabel"))
                    SetNavOpen(true);
            });
    m_view->viewport()->installEventFilter(this);
}

CTrendDlg::~CTrendDlg() {
    m_post.Detach();
    if (m_running)
        QApplication::restoreOverrideCursor();
}

int CTrendDlg::ShownPane() const {
    for (int i = 0; i < kTrendPaneCount; ++i)
        if (!m_view->Class(Id(kTrendPaneIds[i])).split(u' ').contains(QStringLiteral("hide")))
            return i;
    return -1;
}

void CTrendDlg::SetNavOpen(bool open) {
    m_navOpen = open;
    const int shown = ShownPane();
    m_view->SetAttribute(Id("navbox"), QStringLiteral("width"),
                         open ? QStringLiteral("116") : QStringLiteral("20"));
    for (int i = 0; i < kTrendPaneCount; ++i)
        m_view->SetClass(Id(kTabs[i]), !open        ? QStringLiteral("hide")
                                       : i == shown ? QStringLiteral("navon")
                                                    : QString());
}

bool CTrendDlg::eventFilter(QObject *watched, QEvent *event) {
    // A click in a pane (not on a link) shrinks the strip again.
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonPress && m_navOpen) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (m_view->anchorAt(me->position().toPoint()).isEmpty())
            SetNavOpen(false);
    }
    return QWidget::eventFilter(watched, event);
}

void CTrendDlg::OnQuery() {
    const std::string sites = QStringToAnsi(m_sites->text());
    if (sites.empty() || m_running)
        return;
    m_running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    UiPost::Sender post = m_post.MakeSender();
    const bool started =
        WorkerThreads::Instance().Start("trends-query", [post, sites, this](std::stop_token) {
            TrendPanes panes = QueryTrends(sites);
            post([this, panes] { ShowPanes(panes); });
        });
    if (!started) {
        m_running = false;
        QApplication::restoreOverrideCursor();
    }
}

void CTrendDlg::ShowPanes(const TrendPanes &panes) {
    // The failure replaces every pane, so whichever is open says so and none goes on
    // showing the previous report.
    if (panes.failed)
        for (const char *pane : kTrendPaneIds)
            m_view->SetInnerHtml(Id(pane), AnsiToQString(kTrendFailureText));
    for (int i = 0; i < kTrendPaneCount; ++i)
        if (panes.html[i])
            m_view->SetInnerHtml(Id(kTrendPaneIds[i]), AnsiToQString(*panes.html[i]));
    m_running = false;
    QApplication::restoreOverrideCursor();
    emit QueryFinished();
}

} // namespace norvex
