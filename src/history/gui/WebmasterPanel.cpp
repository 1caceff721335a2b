#include "history/gui/WebmasterPanel.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "history/WebmasterText.h"
#include "ui/gui/HistoryChartView.h"
#include "platform/Codepage.h"
#include "platform/Logger.h"
#include "platform/Text.h"
#include "ui/gui/QtText.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterConfig.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <ctime>

namespace norvex {
namespace {

QString Text(const char *cp936) {
    return AnsiToQString(cp936);
}

QString Text(const std::string &cp936) {
    return AnsiToQString(cp936);
}

QString When(int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("MM-dd HH:mm"));
}

QTableWidget *MakeTable(QWidget *parent, const std::vector<const char *> &headers) {
    auto *t = new QTableWidget(parent);
    t->setColumnCount(static_cast<int>(headers.size()));
    QStringList labels;
    for (const char *h : headers)
        labels << Text(h);
    t->setHorizontalHeaderLabels(labels);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(20);
    t->horizontalHeader()->setHighlightSections(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setWordWrap(false);
    return t;
}

// What one read of the history gives the panel.
struct Loaded {
    bool ok = true;
    bool keys = false;
    std::vector<WebmasterLatest> latest;
    std::vector<WebmasterLastFetch> fetches;
    ChartData chart;
};

} // namespace

WebmasterPanel::WebmasterPanel(std::shared_ptr<HistoryRecorder> history, QWidget *parent)
    : QWidget(parent), history_(std::move(history)) {
    setObjectName(QStringLiteral("WebmasterPanel"));
    subject_ = new QComboBox(this);
    subject_->setMinimumContentsLength(14);
    subject_->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    subject_->setMaxVisibleItems(12);
    metric_ = new QComboBox(this);
    for (const char *m : kWebmasterPanelMetrics)
        metric_->addItem(Text(WebmasterMetricTitle(m)), QString::fromLatin1(m));
    range_ = new QComboBox(this);
    for (const char *r : {"最近7天", "最近30天", "最近1年"})
        range_->addItem(Text(r));
    range_->setCurrentIndex(1);
    refresh_ = new QPushButton(Text("刷新"), this);
    refresh_->setObjectName(QStringLiteral("WebmasterRefresh"));

    tabs_ = new QTabWidget(this);
    auto *overview = new QWidget;
    figures_ = MakeTable(overview, {"数据"});
    figures_->setObjectName(QStringLiteral("WebmasterFigures"));
    status_ = new QLabel(overview);
    status_->setObjectName(QStringLiteral("WebmasterStatus"));
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *ov = new QVBoxLayout(overview);
    ov->setContentsMargins(2, 2, 2, 2);
    ov->setSpacing(3);
    ov->addWidget(figures_, 1);
    ov->addWidget(status_);
    chart_ = new HistoryChartView;
    queries_ = MakeTable(nullptr, {"查询", "点击", "展示", "点击率", "排名"});
    pages_ = MakeTable(nullptr, {"网页", "点击", "展示", "点击率", "排名"});
    for (QTableWidget *t : {queries_, pages_}) {
        t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < 5; ++c)
            t->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    tabs_->addTab(overview, Text("概况"));
    tabs_->addTab(chart_, Text("趋势图"));
    tabs_->addTab(queries_, Text("热门查询"));
    tabs_->addTab(pages_, Text("热门网页"));

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    top->addWidget(subject_, 1);
    top->addWidget(metric_);
    top->addWidget(range_);
    top->addWidget(refresh_);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    box->addLayout(top);
    box->addWidget(tabs_, 1);

    connect(subject_, &QComboBox::currentIndexChanged, this, [this] {
        ShowTop(ChosenHost());
        Load();
    });
    connect(metric_, &QComboBox::currentIndexChanged, this, [this] { Load(); });
    connect(range_, &QComboBox::currentIndexChanged, this, [this] { Load(); });
    connect(refresh_, &QPushButton::clicked, this, [this] {
        const std::string host = ChosenHost();
        if (!host.empty() && requestFetch)
            requestFetch(host);
    });
    // A figure's row opens its chart.
    connect(figures_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < static_cast<int>(std::size(kWebmasterPanelMetrics))) {
            SetMetric(kWebmasterPanelMetrics[row]);
            tabs_->setCurrentWidget(chart_);
        }
    });
    Reload();
}

WebmasterPanel::~WebmasterPanel() {
    post_.Detach();
}

void WebmasterPanel::Reload() {
    const SettingsRecord rec = AppSettings.Snapshot();
    const QString current = subject_->currentData().toString();
    {
        QSignalBlocker block(subject_);
        subject_->clear();
        for (const auto &[slot, site] : rec.SeoSites) {
            const std::string host = HostOfSite(Trim(site));
            if (!host.empty() && subject_->findData(AnsiToQString(host)) < 0)
                subject_->addItem(AnsiToQString(Trim(site)), AnsiToQString(host));
        }
        const int at = subject_->findData(current);
        subject_->setCurrentIndex(at >= 0 ? at : 0);
    }
    ShowTop(ChosenHost());
    Load();
}

void WebmasterPanel::ShowSite(const std::string &site) {
    const QString host = AnsiToQString(HostOfSite(site));
    int at = subject_->findData(host);
    if (at < 0) {
        QSignalBlocker block(subject_);
        subject_->addItem(AnsiToQString(site), host);
        at = subject_->count() - 1;
    }
    subject_->setCurrentIndex(at);
    ShowTop(ChosenHost());
    Load();
}

void WebmasterPanel::SetRange(Range range) {
    range_->setCurrentIndex(static_cast<int>(range));
}

void WebmasterPanel::SetMetric(const std::string &metric) {
    const int at = metric_->findData(QString::fromStdString(metric));
    if (at >= 0)
        metric_->setCurrentIndex(at);
}

std::string WebmasterPanel::ChosenHost() const {
    return QStringToAnsi(subject_->currentData().toString());
}

void WebmasterPanel::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    // A site shown for the first time in this run is fetched once in the background.
    const std::string host = ChosenHost();
    if (!host.empty() && !asked_[host] && requestFetch) {
        asked_[host] = true;
        requestFetch(host);
    }
}

void WebmasterPanel::OnFetchStarted(const std::string &host) {
    fetching_[host] = true;
    asked_[host] = true;
    if (host == ChosenHost()) {
        refresh_->setEnabled(false);
        refresh_->setText(Text("获取中..."));
    }
}

void WebmasterPanel::OnFetched(const std::string &host,
                               const std::vector<WebmasterReport> &reports) {
    fetching_[host] = false;
    reports_[host] = reports;
    if (host == ChosenHost()) {
        ShowTop(host);
        Load();
    }
}

void WebmasterPanel::ShowTop(const std::string &host) {
    const bool busy = fetching_[host];
    refresh_->setEnabled(!busy);
    refresh_->setText(Text(busy ? "获取中..." : "刷新"));
    for (auto [table, pages] : {std::pair{queries_, false}, std::pair{pages_, true}}) {
        std::vector<WebmasterTopRow> rows;
        for (const WebmasterReport &r : reports_[host])
            if (rows.empty())
                rows = pages ? r.topPages : r.topQueries;
        table->setRowCount(0);
        if (rows.empty()) {
            table->setRowCount(1);
            auto *note = new QTableWidgetItem(
                Text(reports_.count(host) ? "没有数据（只有 Google 提供最近 28 天的热门查询和网页）"
                                          : "获取后显示最近 28 天的数据（Google）"));
            note->setForeground(QColor(0x77, 0x77, 0x77));
            table->setItem(0, 0, note);
            continue;
        }
        table->setRowCount(static_cast<int>(rows.size()));
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const WebmasterTopRow &r = rows[static_cast<size_t>(i)];
            table->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(r.key)));
            const std::string cells[] = {WebmasterValueText("clicks", r.clicks),
                                         WebmasterValueText("impressions", r.impressions),
                                         WebmasterValueText("ctr", r.ctr),
                                         WebmasterValueText("position", r.position)};
            for (int c = 0; c < 4; ++c) {
                auto *item = new QTableWidgetItem(Text(cells[c]));
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table->setItem(i, c + 1, item);
            }
        }
    }
}

void WebmasterPanel::Load() {
    const int request = ++request_;
    const std::string host = ChosenHost();
    if (!history_) {
        status_->setText(Text("历史记录不可用，无法显示站长平台数据"));
        chart_->SetMessage(Text("历史记录不可用"));
        return;
    }
    if (host.empty()) {
        figures_->setRowCount(0);
        status_->setText(Text("请先在设置中添加网站"));
        chart_->SetMessage(Text("请先在设置中添加网站"));
        return;
    }
    chart_->SetMessage(Text("正在读取历史记录..."));
    const std::string metric = metric_->currentData().toString().toStdString();
    const int64_t today = Clock().UtcNow() / 86400;
    static const int64_t spans[] = {7, 30, 365};
    const int64_t from = today + 1 - spans[std::clamp(range_->currentIndex(), 0, 2)];
    const int64_t to = today + 1;
    const std::string iniPath = CInitFile().path;
    UiPost::Sender send = post_.MakeSender();
    history_->Post([=, this](HistoryStore *store) {
        Loaded got;
        got.keys = ReadWebmasterKeys(CInitFile(iniPath)).Any();
        got.ok = store != nullptr;
        if (store) {
            try {
                got.latest = LatestWebmaster(*store, host);
                AddDerivedCtr(got.latest);
                got.fetches = LastWebmasterFetches(*store, host);
                got.chart = WebmasterChart(WebmasterFigures(*store, host, "", from, to), metric,
                                           from, to);
            } catch (const std::exception &e) {
                LogError("history", std::string("reading webmaster figures failed: ") + e.what());
                got.ok = false;
            }
        }
        send([this, request, got = std::move(got)]() mutable {
            if (request != request_)
                return; // a later choice is loading
            ++loads_;
            if (!got.ok) {
                figures_->setRowCount(0);
                status_->setText(Text("历史记录读取失败"));
                chart_->SetMessage(Text("历史记录读取失败"));
                return;
            }
            // Columns: the services with figures or a fetch, in the sources' order.
            std::vector<std::string> services;
            for (const char *s : kWebmasterServices) {
                bool seen = false;
                for (const WebmasterLatest &l : got.latest)
                    seen = seen || l.service == s;
                for (const WebmasterLastFetch &f : got.fetches)
                    seen = seen || f.service == s;
                if (seen)
                    services.push_back(s);
            }
            const int rows = static_cast<int>(std::size(kWebmasterPanelMetrics));
            figures_->clear();
            figures_->setColumnCount(1 + static_cast<int>(services.size()));
            figures_->setRowCount(rows);
            QStringList headers{Text("数据")};
            for (const std::string &s : services)
                headers << Text(WebmasterServiceLabel(s));
            figures_->setHorizontalHeaderLabels(headers);
            for (int r = 0; r < rows; ++r) {
                const std::string m = kWebmasterPanelMetrics[r];
                figures_->setItem(r, 0, new QTableWidgetItem(Text(WebmasterMetricTitle(m))));
                for (size_t c = 0; c < services.size(); ++c) {
                    QString cell = QStringLiteral("—");
                    QString tip;
                    for (const WebmasterLatest &l : got.latest) {
                        if (l.service != services[c] || l.metric != m)
                            continue;
                        cell = Text(WebmasterValueText(m, l.value));
                        const std::string change = WebmasterChangeText(m, l.value, l.previous);
                        if (!change.empty())
                            cell += QStringLiteral("  (") + Text(change) + QStringLiteral(")");
                        tip = Text("数据日期 ") +
                              QDateTime::fromSecsSinceEpoch(l.day * 86400, Qt::UTC)
                                  .toString(QStringLiteral("yyyy-MM-dd")) +
                              Text("，获取于 ") + When(l.fetched);
                    }
                    auto *item = new QTableWidgetItem(cell);
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    item->setToolTip(tip);
                    figures_->setItem(r, static_cast<int>(c) + 1, item);
                }
            }
            figures_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
            QStringList lines;
            for (const WebmasterLastFetch &f : got.fetches) {
                QString line = Text(WebmasterServiceLabel(f.service)) + Text(" 获取于 ") +
                               When(f.fetched);
                if (!f.failures.empty())
                    line += Text("，失败：") + Text(f.failures.front()) +
                            (f.failures.size() > 1
                                 ? Text(Format(" 等 %d 项", static_cast<int>(f.failures.size())))
                                 : QString());
                lines << line;
            }
            if (services.empty())
                lines << Text(got.keys ? "还没有这个网站的站长平台数据，点击“刷新”获取。"
                                       : "还没有站长平台数据。请在“设置”的“站长平台”页填写密钥"
                                         "或登录，然后点击“刷新”。");
            status_->setText(lines.join(QChar(u'\n')));
            if (got.chart.Empty())
                chart_->SetMessage(Text("这段时间没有数据"));
            else
                chart_->SetData(std::move(got.chart));
        });
    });
}

} // namespace norvex
