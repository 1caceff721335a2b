#include "history/gui/HistoryPanel.h"

#include "core/AppSettings.h"
#include "health/WatchConfig.h"
#include "history/HistoryCsv.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "ui/gui/HistoryChartView.h"
#include "nettools/ServerMonitor.h"
#include "platform/Logger.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "ui/gui/QtText.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <ctime>
#include <fstream>
#include <set>

namespace norvex {
namespace {

// Items of the subject box carry the site or host; servers and the sites only the site
// watch knows are marked by these prefixes in the item's data, which the text never shows.
const QString kServerMark = QStringLiteral("server:");
const QString kWatchMark = QStringLiteral("watch:");

QString Text(const char *cp936) {
    return AnsiToQString(cp936);
}

} // namespace

HistoryPanel::HistoryPanel(std::shared_ptr<HistoryRecorder> history, QWidget *parent)
    : QWidget(parent), history_(std::move(history)) {
    subject_ = new QComboBox(this);
    subject_->setMinimumContentsLength(14);
    // A list of at most a dozen rows that scrolls, not a popup taller than the window.
    subject_->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    subject_->setMaxVisibleItems(12);
    kind_ = new QComboBox(this);
    kind_->addItem(Text("收录"));
    kind_->addItem(Text("反链"));
    kind_->addItem(Text("健康"));
    range_ = new QComboBox(this);
    for (const char *r : {"最近7天", "最近30天", "最近1年", "全部"})
        range_->addItem(Text(r));
    range_->setCurrentIndex(1);
    png_ = new QPushButton(Text("导出图片"), this);
    csv_ = new QPushButton(Text("导出CSV"), this);
    chart_ = new HistoryChartView(this);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    top->addWidget(subject_, 1);
    top->addWidget(kind_);
    top->addWidget(range_);
    top->addWidget(png_);
    top->addWidget(csv_);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    box->addLayout(top);
    box->addWidget(chart_, 1);

    chooseFile = [this](const QString &suggested, const QString &filter) {
        return QFileDialog::getSaveFileName(this, Text("导出历史记录"), suggested, filter);
    };
    auto reload = [this] { Load(); };
    connect(subject_, &QComboBox::currentIndexChanged, this, [this] {
        UpdateKindBox();
        Load();
    });
    connect(kind_, &QComboBox::currentIndexChanged, this, reload);
    connect(range_, &QComboBox::currentIndexChanged, this, reload);
    connect(png_, &QPushButton::clicked, this, [this] {
        QString path = chooseFile(SuggestedName("png"), Text("PNG 图片 (*.png)"));
        if (!path.isEmpty())
            ExportPng(path);
    });
    connect(csv_, &QPushButton::clicked, this, [this] {
        QString path = chooseFile(SuggestedName("csv"), Text("CSV 文件 (*.csv)"));
        if (!path.isEmpty())
            ExportCsv(path);
    });
    Reload();
}

HistoryPanel::~HistoryPanel() {
    post_.Detach();
}

void HistoryPanel::Reload() {
    const SettingsRecord rec = AppSettings.Snapshot();
    QString current = subject_->currentData().toString();
    QSignalBlocker block(subject_);
    subject_->clear();
    // Slots without a site (the map keeps all ten once it has grown) are no subject.
    for (const auto &[slot, site] : rec.SeoSites)
        if (!Trim(site).empty())
            subject_->addItem(AnsiToQString(site), AnsiToQString(site));
    for (const std::string &host : SplitPingAddress(rec.PingAddress))
        if (!host.empty())
            subject_->addItem(Text("服务器 ") + AnsiToQString(host),
                              kServerMark + AnsiToQString(host));
    // The site watch's sites: an SEO site's checks are recorded under the watch's name
    // for its host; a site of the watch alone gets an item of its own.
    watchNames_.clear();
    std::set<std::string> seoHosts;
    const std::vector<WatchedSite> watched = ReadWatchConfig(SettingsFilePath()).Sites(rec);
    for (const auto &[slot, site] : rec.SeoSites) {
        if (Trim(site).empty())
            continue;
        WatchedSite parsed;
        if (!ParseWatchedUrl(site, parsed))
            continue;
        seoHosts.insert(parsed.host);
        watchNames_[site] = parsed.name;
        for (const WatchedSite &w : watched)
            if (w.host == parsed.host)
                watchNames_[site] = w.name;
    }
    for (const WatchedSite &w : watched)
        if (!seoHosts.count(w.host))
            subject_->addItem(Text("站点 ") + AnsiToQString(w.name),
                              kWatchMark + AnsiToQString(w.name));
    int at = subject_->findData(current);
    subject_->setCurrentIndex(at >= 0 ? at : 0);
    UpdateKindBox();
    Load();
}

// A server has one chart, a site of the watch alone its health; an SEO site any kind.
void HistoryPanel::UpdateKindBox() {
    if (WatchedChosen()) {
        QSignalBlocker block(kind_);
        kind_->setCurrentIndex(kHealth);
    }
    kind_->setEnabled(!ServerChosen() && !WatchedChosen());
    // A server has one chart, its round trip: no kind to show at all.
    kind_->setVisible(!ServerChosen());
}

void HistoryPanel::ShowSite(const std::string &site, int kind) {
    QString data = AnsiToQString(site);
    int at = subject_->findData(data);
    QSignalBlocker a(subject_), b(kind_);
    if (at < 0) {
        subject_->addItem(data, data);
        at = subject_->count() - 1;
    }
    subject_->setCurrentIndex(at);
    kind_->setCurrentIndex(kind == kHealth ? kHealth : kind ? kBacklinks : kInclusion);
    kind_->setEnabled(true);
    kind_->setVisible(true);
    Load();
}

void HistoryPanel::SetRange(Range range) {
    range_->setCurrentIndex(static_cast<int>(range));
}

bool HistoryPanel::ServerChosen() const {
    return subject_->currentData().toString().startsWith(kServerMark);
}

bool HistoryPanel::WatchedChosen() const {
    return subject_->currentData().toString().startsWith(kWatchMark);
}

bool HistoryPanel::HealthShown() const {
    return WatchedChosen() || (!ServerChosen() && kind_->currentIndex() == kHealth);
}

std::string HistoryPanel::Chosen() const {
    QString data = subject_->currentData().toString();
    for (const QString &mark : {kServerMark, kWatchMark})
        if (data.startsWith(mark))
            data.remove(0, mark.size());
    return QStringToAnsi(data);
}

std::string HistoryPanel::HealthSite() const {
    const std::string chosen = Chosen();
    if (WatchedChosen())
        return chosen;
    if (auto it = watchNames_.find(chosen); it != watchNames_.end())
        return it->second;
    WatchedSite parsed; // a site shown by ShowSite that the list did not have
    return ParseWatchedUrl(chosen, parsed) ? parsed.name : chosen;
}

std::pair<int64_t, int64_t> HistoryPanel::Days() const {
    const int64_t today = Clock().UtcNow() / 86400;
    static const int64_t spans[] = {7, 30, 365};
    int i = range_->currentIndex();
    if (i >= 0 && i < 3)
        return {today + 1 - spans[i], today + 1};
    return {0, today + 1};
}

void HistoryPanel::Load() {
    const int request = ++request_;
    if (!history_) {
        chart_->SetMessage(Text("历史记录不可用"));
        return;
    }
    if (subject_->count() == 0) {
        chart_->SetMessage(Text("请先在设置中添加网站或服务器"));
        return;
    }
    chart_->SetMessage(Text("正在读取历史记录..."));
    const bool server = ServerChosen();
    const bool health = HealthShown();
    const std::string subject = health ? HealthSite() : Chosen();
    const int kind = kind_->currentIndex();
    auto [from, to] = Days();
    UiPost::Sender send = post_.MakeSender();
    history_->Post([=, this](HistoryStore *store) {
        ChartData data;
        bool ok = store != nullptr;
        if (store) {
            try {
                // Everything: from the first day on record.
                auto firstDay = [to](const auto &all) {
                    int64_t first = to - 1;
                    for (const auto &p : all)
                        first = std::min(first, p.day);
                    return first;
                };
                if (health) {
                    std::vector<HealthDailyPoint> days = HealthDaily(*store, subject, from, to);
                    data = HealthChart(subject, days, from ? from : firstDay(days), to);
                } else {
                    std::vector<DailyPoint> days = server
                                                       ? PingDaily(*store, subject, from, to)
                                                       : SeoDaily(*store, subject, kind, from, to);
                    const int64_t first = from ? from : firstDay(days);
                    data = server ? PingChart(subject, days, first, to) : SeoChart(days, first, to);
                }
            } catch (const std::exception &e) {
                LogError("history", std::string("reading the chart failed: ") + e.what());
                ok = false;
            }
        }
        send([this, request, ok, data = std::move(data)]() mutable {
            if (request != request_)
                return; // a later choice is loading
            ++loads_;
            if (!ok)
                chart_->SetMessage(Text("历史记录读取失败"));
            else
                chart_->SetData(std::move(data));
        });
    });
}

namespace {

QString DayText(int64_t day, const char *format) {
    return QDateTime::fromSecsSinceEpoch(day * 86400, Qt::UTC)
        .toString(QString::fromLatin1(format));
}

} // namespace

QString HistoryPanel::Title() const {
    QString title = subject_->currentText();
    if (!ServerChosen())
        title += QStringLiteral(" · ") + (WatchedChosen() ? Text("健康") : kind_->currentText());
    const ChartData &data = chart_->Data();
    title += QStringLiteral(" · ") + range_->currentText();
    if (data.toDay > data.fromDay)
        title +=
            QStringLiteral("（%1 至 %2）")
                .arg(DayText(data.fromDay, "yyyy-MM-dd"), DayText(data.toDay - 1, "yyyy-MM-dd"));
    return title;
}

QString HistoryPanel::SuggestedName(const char *extension) const {
    QString name = AnsiToQString(Chosen());
    for (QChar bad : {u'/', u'\\', u':', u'*', u'?', u'"', u'<', u'>', u'|'})
        name.replace(bad, QChar(u'_'));
    if (name.isEmpty())
        name = Text("历史记录");
    if (!ServerChosen())
        name += QStringLiteral("-") + (WatchedChosen() ? Text("健康") : kind_->currentText());
    const int64_t today = Clock().UtcNow() / 86400;
    return QStringLiteral("%1-%2.%3")
        .arg(name, DayText(today, "yyyy-MM-dd"), QString::fromLatin1(extension));
}

bool HistoryPanel::ExportPng(const QString &path) {
    // The chart as shown, under a title line saying what it is.
    const QFont titleFont = [this] {
        QFont f = font();
        f.setBold(true);
        return f;
    }();
    const int titleHeight = QFontMetrics(titleFont).height() + 10;
    const qreal ratio = chart_->devicePixelRatioF();
    QPixmap picture(QSize(chart_->width(), chart_->height() + titleHeight) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.setFont(titleFont);
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(QRect(8, 0, chart_->width() - 16, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   Title());
        p.end();
        chart_->render(&picture, QPoint(0, titleHeight), QRegion(), QWidget::DrawChildren);
    }
    const bool saved = picture.save(path, "PNG");
    if (message)
        message(saved ? Text("图片已保存：") + path : Text("图片保存失败：") + path);
    return saved;
}

void HistoryPanel::ExportCsv(const QString &path, std::function<void(bool ok)> done) {
    auto finish = [this, done, path](bool ok) {
        if (message)
            message(ok ? Text("CSV 已保存：") + path : Text("CSV 保存失败：") + path);
        if (done)
            done(ok);
    };
    if (!history_) {
        finish(false);
        return;
    }
    const bool server = ServerChosen();
    const bool health = HealthShown();
    const std::string subject = health ? HealthSite() : Chosen();
    const int kind = kind_->currentIndex();
    auto [from, to] = Days();
    const std::string file = path.toStdString();
    UiPost::Sender send = post_.MakeSender();
    history_->Post([=](HistoryStore *store) {
        bool ok = false;
        if (store) {
            try {
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                TimeRange range{from * 86400, to * 86400};
                if (health)
                    WriteHealthCsv(*store, subject, range, out);
                else if (server)
                    WritePingCsv(*store, subject, range, out);
                else
                    WriteSeoCsv(*store, SeoSelection{subject, kind, "", range}, out);
                out.flush();
                ok = static_cast<bool>(out);
            } catch (const std::exception &e) {
                LogError("history", std::string("exporting CSV failed: ") + e.what());
                ok = false;
            }
        }
        send([finish, ok] { finish(ok); });
    });
}

} // namespace norvex
