/*
 * Drives the trends panel: OnQuery runs QueryTrends on a worker and posts the result back through
 * UiPost to ShowPanes, which writes the HTML panes of the page view. When the query failed and a
 * history recorder is at hand, it shows the fallback chart over the panes instead. DrawHistory
 * then reads that chart on the history thread. m_running and the wait cursor are held from OnQuery
 * until FinishQuery, which ShowPanes calls directly or DrawHistory calls once the chart is drawn.
 * The nav strip opens on a click or hover of its label or tabs, and shuts on a click in a pane
 * outside any link.
 */
#include "sitestats/gui/TrendDlg.h"

#include "core/Observation.h"
#include "core/WorkerThreads.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "history/SiteTrend.h"
#include "ui/gui/HistoryChartView.h"
#include "platform/Logger.h"
#include "platform/Text.h"
#include "sitestats/SiteFigures.h"
#include "sitestats/TrendQuery.h"
#include "ui/ResourceIds.h"
#include "ui/gui/HtmlView.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SkinButton.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <atomic>

namespace norvex {

namespace {

// Element ids in the page are plain ASCII, so Latin-1 conversion is enough.
QString Id(const char *id) {
    return QString::fromLatin1(id);
}
// Tab element ids, indexed like kTrendPaneIds, so tab i belongs to pane i.
const char *kTabs[kTrendPaneCount] = {"tab0", "tab1", "tab2"};

// The fallback chart's periods in days.
constexpr int kPeriods[] = {30, 90, 365};
// Indexed like kPeriods: the period box's item i selects kPeriods[i] days.
constexpr const char *kPeriodTitles[] = {"最近30天", "最近90天", "最近一年"};

// The typed sites, "," between them, each trimmed, at most five.
std::vector<TrendSite> TrendSitesOf(const std::string &typed) {
    std::vector<TrendSite> out;
    size_t from = 0;
    // The `<=` lets a trailing empty piece be read and skipped. For "a, b" the first comma is at
    // 1, giving "a" and from 2; no comma follows, so comma is 4, giving "b" and from 5, which ends
    // the loop. An empty string yields an empty piece, then from 1 ends it.
    while (from <= typed.size() && out.size() < kTrendMaxSites) {
        size_t comma = typed.find(',', from);
        if (comma == std::string::npos)
            comma = typed.size();
        const std::string site = Trim(typed.substr(from, comma - from));
        if (!site.empty())
            out.push_back({site, SiteFigureNames(site)});
        from = comma + 1;
    }
    return out;
}

} // namespace

// m_post is bound to this widget, so worker results are delivered on its thread.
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
    // Enter in the edit runs the same query as the button.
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
    // The three tabs switch the main0..main2 panes, starting on the first.
    m_view->AddTabStrip({Id("tab0"), Id("tab1"), Id("tab2")},
                        {Id("main0"), Id("main1"), Id("main2")}, 0);
    m_view->OnClick(Id("navlabel"), [this] { SetNavOpen(true); });
    for (int i = 0; i < kTrendPaneCount; ++i)
        m_view->OnClick(Id(kTabs[i]), [this] { SetNavOpen(true); });
    // The strip grows while the pointer rests on it.
    connect(m_view, qOverload<const QUrl &>(&QTextBrowser::highlighted), this,
            [this](const QUrl &url) {
                // Hovering a link sends its URL; only the label's path opens the strip.
                if (url.path() == Id("navlabel"))
                    SetNavOpen(true);
            });
    // Needed for eventFilter to see clicks inside the page.
    m_view->viewport()->installEventFilter(this);

    // In the report's place while its service does not answer.
    m_fallback = new QWidget(this);
    m_fallback->setObjectName(QStringLiteral("trendHistory"));
    m_fallback->setGeometry(0, 33, 456, 254);
    m_fallback->setAutoFillBackground(true);
    m_note = new QLabel(AnsiToQString("趋势服务无应答，以下是本机记录的数据"), m_fallback);
    m_note->setGeometry(6, 4, 250, 20);
    m_figure = new QComboBox(m_fallback);
    m_figure->setObjectName(QStringLiteral("trendFigure"));
    for (TrendFigure f : kTrendFigures)
        m_figure->addItem(AnsiToQString(TrendFigureTitle(f)));
    m_figure->setGeometry(258, 3, 112, 22);
    m_period = new QComboBox(m_fallback);
    m_period->setObjectName(QStringLiteral("trendPeriod"));
    for (const char *title : kPeriodTitles)
        m_period->addItem(AnsiToQString(title));
    m_period->setGeometry(374, 3, 78, 22);
    m_chart = new HistoryChartView(m_fallback);
    m_chart->setObjectName(QStringLiteral("trendChart"));
    m_chart->setGeometry(0, 28, 456, 226);
    m_fallback->hide();
    // The combo boxes redraw only a chart already on show, and not during a query, whose own
    // DrawHistory(true) ends it.
    auto redraw = [this] {
        if (HistoryShown() && !m_running)
            DrawHistory(false);
    };
    connect(m_figure, &QComboBox::currentIndexChanged, this, redraw);
    connect(m_period, &QComboBox::currentIndexChanged, this, redraw);
}

bool CTrendDlg::HistoryShown() const {
    return !m_fallback->isHidden();
}

// A query still running would never reach FinishQuery once the sender is detached, so the wait
// cursor is restored here.
CTrendDlg::~CTrendDlg() {
    m_post.Detach();
    if (m_running)
        QApplication::restoreOverrideCursor();
}

// A pane is on show when "hide" is not among its space-separated classes; when every pane carries
// it, the result is -1.
int CTrendDlg::ShownPane() const {
    for (int i = 0; i < kTrendPaneCount; ++i)
        if (!m_view->Class(Id(kTrendPaneIds[i])).split(u' ').contains(QStringLiteral("hide")))
            return i;
    return -1;
}

// Shut leaves a 20-pixel strip with every tab hidden; open widens it to 116 and marks the pane on
// show "navon". The pane is read before any class changes.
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

// The press is only observed; the base result is returned, so the click still reaches the view.
bool CTrendDlg::eventFilter(QObject *watched, QEvent *event) {
    // A click in a pane (not on a link) shrinks the strip again.
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonPress && m_navOpen) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (m_view->anchorAt(me->position().toPoint()).isEmpty())
            SetNavOpen(false);
    }
    return QWidget::eventFilter(watched, event);
}

// An empty edit or a query already running does nothing; m_running is set before the worker
// starts.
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
            post([this, sites, panes] { ShowPanes(sites, panes); });
        });
    // The worker never started, so no ShowPanes will come to undo the flag and cursor.
    if (!started) {
        m_running = false;
        QApplication::restoreOverrideCursor();
    }
}

// The failure text goes in first, then any pane the result carries overwrites it.
void CTrendDlg::ShowPanes(const std::string &sites, const TrendPanes &panes) {
    // The failure replaces every pane, so whichever is open says so and none goes on
    // showing the previous report.
    if (panes.failed)
        for (const char *pane : kTrendPaneIds)
            m_view->SetInnerHtml(Id(pane), AnsiToQString(kTrendFailureText));
    for (int i = 0; i < kTrendPaneCount; ++i)
        if (panes.html[i])
            m_view->SetInnerHtml(Id(kTrendPaneIds[i]), AnsiToQString(*panes.html[i]));
    // The service is gone or down: the history's figures of the same sites over the panes.
    if (panes.failed && History()) {
        // Kept so later figure or period changes chart the same sites.
        m_chartSites = sites;
        m_fallback->show();
        m_fallback->raise();
        DrawHistory(true);
        return;
    }
    m_fallback->hide();
    FinishQuery();
}

// When no recorder is set, the process's sink is used only if it is a HistoryRecorder; otherwise
// this is null.
std::shared_ptr<HistoryRecorder> CTrendDlg::History() const {
    return m_history ? m_history
                     : std::dynamic_pointer_cast<HistoryRecorder>(CurrentObservationSink());
}

void CTrendDlg::FinishQuery() {
    m_running = false;
    QApplication::restoreOverrideCursor();
    emit QueryFinished();
}

void CTrendDlg::DrawHistory(bool finishQuery) {
    std::shared_ptr<HistoryRecorder> history = History();
    const std::vector<TrendSite> sites = TrendSitesOf(m_chartSites);
    // currentIndex is -1 with nothing selected, which is clamped to the first entry.
    const TrendFigure figure = kTrendFigures[std::max(0, m_figure->currentIndex())];
    const int days = kPeriods[std::max(0, m_period->currentIndex())];
    // The range is half-open: for 30 days it runs from day today-29 through today.
    const int64_t today = HistoryDayOf(UtcNowSeconds());
    // A new query's chart starts empty; another figure replaces the one on show when read.
    if (finishQuery)
        m_chart->SetMessage(AnsiToQString("正在读取..."));
    // Runs on the UI thread; when a query is waiting on this chart, the query is finished only
    // after the message or data is set.
    auto show = [this, finishQuery](std::optional<ChartData> data) {
        if (!data)
            m_chart->SetMessage(AnsiToQString("历史记录无法读取"));
        else if (data->Empty())
            m_chart->SetMessage(AnsiToQString("历史记录中还没有这些网站的此项数据"));
        else
            m_chart->SetData(std::move(*data));
        if (finishQuery)
            FinishQuery();
    };
    // With no history, the chart says it cannot be read, synchronously, and the query still
    // finishes.
    if (!history) {
        show(std::nullopt);
        return;
    }
    UiPost::Sender send = m_post.MakeSender();
    // A job whose store fails under it is called again without one: draw once.
    auto once = std::make_shared<std::atomic_bool>(false);
    history->Post([=](HistoryStore *store) {
        if (once->exchange(true))
            return;
        std::optional<ChartData> data;
        // A null store or an exception leaves data empty, which show reports as unreadable.
        if (store) {
            try {
                data = SiteTrendChart(*store, sites, figure, today - days + 1, today + 1);
            } catch (const std::exception &e) {
                LogError("history", std::string("reading the trends failed: ") + e.what());
            }
        }
        send([show, data = std::move(data)]() mutable { show(std::move(data)); });
    });
}

} // namespace norvex
