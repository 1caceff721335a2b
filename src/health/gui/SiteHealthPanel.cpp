#include "health/gui/SiteHealthPanel.h"

#include "health/HealthCellText.h"
#include "health/HealthNotice.h"
#include "health/HealthReport.h"
#include "ui/gui/QtText.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace norvex {
namespace {

QString T(const char *cp936) {
    return AnsiToQString(cp936);
}

QColor Background(HealthLevel l) {
    switch (l) {
    case HealthLevel::Ok:
        return QColor(0xE8, 0xF5, 0xE9);
    case HealthLevel::Warning:
        return QColor(0xFF, 0xF3, 0xD6);
    case HealthLevel::Failed:
        return QColor(0xFD, 0xE2, 0xE2);
    case HealthLevel::Unknown:
        break;
    }
    return QColor(Qt::white);
}

QColor Foreground(HealthLevel l) {
    switch (l) {
    case HealthLevel::Ok:
        return QColor(0x1B, 0x5E, 0x20);
    case HealthLevel::Warning:
        return QColor(0x8A, 0x5A, 0x00);
    case HealthLevel::Failed:
        return QColor(0xB7, 0x1C, 0x1C);
    case HealthLevel::Unknown:
        break;
    }
    return QColor(0x66, 0x66, 0x66);
}

HealthLevel LevelOf(const HealthObservation &o) {
    switch (o.level) {
    case 1:
        return HealthLevel::Ok;
    case 2:
        return HealthLevel::Warning;
    case 3:
        return HealthLevel::Failed;
    default:
        break;
    }
    return HealthLevel::Unknown;
}

QString TimeText(int64_t t, const char *format) {
    return QDateTime::fromSecsSinceEpoch(t).toString(QString::fromLatin1(format));
}

} // namespace

SiteHealthPanel::SiteHealthPanel(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SiteHealthPanel"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(6);
    m_table = new QTableWidget(0, ColCount, this);
    m_table->setHorizontalHeaderLabels(
        {T("网站"), T("访问状态"), T("响应时间"), T("证书剩余"), T("域名剩余"), T("最后检查")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(ColSite, QHeaderView::Stretch);
    for (int c = ColHttp; c < ColCount; ++c)
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    v->addWidget(m_table, 1);
    auto *row = new QHBoxLayout;
    m_summary = new QLabel(this);
    row->addWidget(m_summary, 1);
    m_checkNow = new QPushButton(T("立即检查"), this);
    m_checkNow->setObjectName(QStringLiteral("checknow"));
    row->addWidget(m_checkNow);
    v->addLayout(row);
    connect(m_checkNow, &QPushButton::clicked, this, [this] {
        int r = m_table->currentRow();
        bool selected = r >= 0 && m_table->selectionModel()->isRowSelected(r, QModelIndex());
        emit CheckNowRequested(
            selected ? QString::fromStdString(m_rows[static_cast<size_t>(r)].name) : QString());
    });
}

void SiteHealthPanel::SetSites(const std::vector<WatchedSite> &sites,
                               const std::vector<int> &thresholds) {
    m_thresholds = thresholds;
    std::vector<Row> rows;
    for (const auto &s : sites) {
        Row row;
        row.name = s.name;
        for (const auto &old : m_rows)
            if (old.name == s.name)
                row = old;
        rows.push_back(std::move(row));
    }
    m_rows = std::move(rows);
    m_table->setRowCount(static_cast<int>(m_rows.size()));
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
        Paint(i);
    PaintSummary();
}

void SiteHealthPanel::ShowResult(const SiteCheckResult &r, HealthLevel level) {
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        Row &row = m_rows[static_cast<size_t>(i)];
        if (row.name != r.host)
            continue;
        // Recorded checks that this pass did not repeat stay, as the last known state.
        for (HealthObservation &o : HealthObservations(r, m_thresholds, source::kWatch))
            row.checks[o.check] = std::move(o);
        row.known = Known::Checked;
        row.level = level;
        row.time = r.time;
        Paint(i);
    }
    PaintSummary();
}

void SiteHealthPanel::ShowRecorded(const std::string &name,
                                   const std::vector<HealthObservation> &checks) {
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        Row &row = m_rows[static_cast<size_t>(i)];
        // This run's own checks are newer than anything recorded.
        if (row.name != name || row.known == Known::Checked || checks.empty())
            continue;
        row.checks.clear();
        row.level = HealthLevel::Unknown;
        row.time = 0;
        for (const HealthObservation &o : checks) {
            row.checks[o.check] = o;
            row.level = Worse(row.level, LevelOf(o));
            row.time = std::max(row.time, o.time);
        }
        row.known = Known::Recorded;
        Paint(i);
    }
    PaintSummary();
}

void SiteHealthPanel::Paint(int index) {
    const Row &row = m_rows[static_cast<size_t>(index)];
    QString texts[ColCount];
    HealthLevel levels[ColCount] = {row.level,
                                    HealthLevel::Unknown,
                                    HealthLevel::Unknown,
                                    HealthLevel::Unknown,
                                    HealthLevel::Unknown,
                                    row.level};
    texts[ColSite] = QString::fromStdString(row.name);
    for (int c = ColHttp; c < ColCount; ++c)
        texts[c] = QStringLiteral("-");
    std::vector<HealthObservation> shown;
    for (const char *check : {"http", "cert", "domain"}) {
        auto it = row.checks.find(check);
        if (it == row.checks.end())
            continue;
        const HealthObservation &o = it->second;
        shown.push_back(o);
        const int col = o.check == "http" ? ColHttp : o.check == "cert" ? ColCert : ColDomain;
        texts[col] = AnsiToQString(HealthCellText(o));
        levels[col] = LevelOf(o);
        if (col == ColHttp) {
            texts[ColLatency] = AnsiToQString(HealthLatencyText(o));
            levels[ColLatency] = levels[ColHttp];
        }
    }
    // Why the row looks as it does, on every cell of it.
    QString tip;
    switch (row.known) {
    case Known::Nothing:
        texts[ColChecked] = T("尚未检查");
        tip = T("尚未检查");
        break;
    case Known::Recorded:
        texts[ColChecked] = TimeText(row.time, "MM-dd HH:mm");
        tip = AnsiToQString(HealthRowDetail(shown)) + QLatin1Char('\n') + T("上次检查：") +
              TimeText(row.time, "yyyy-MM-dd HH:mm") + T("（本次运行尚未检查）");
        break;
    case Known::Checked:
        texts[ColChecked] = TimeText(row.time, "MM-dd HH:mm");
        tip = AnsiToQString(HealthRowDetail(shown)) + QLatin1Char('\n') + T("检查时间：") +
              TimeText(row.time, "yyyy-MM-dd HH:mm");
        break;
    }
    for (int c = 0; c < ColCount; ++c) {
        auto *item = m_table->item(index, c);
        if (!item) {
            item = new QTableWidgetItem;
            m_table->setItem(index, c, item);
        }
        item->setText(texts[c]);
        item->setToolTip(tip);
        item->setBackground(Background(levels[c]));
        item->setForeground(Foreground(levels[c]));
    }
}

void SiteHealthPanel::PaintSummary() {
    int failed = 0, warned = 0, unchecked = 0;
    for (const auto &r : m_rows) {
        failed += r.level == HealthLevel::Failed;
        warned += r.level == HealthLevel::Warning;
        unchecked += r.level == HealthLevel::Unknown;
    }
    m_summary->setText(
        m_serviceNote.isEmpty() ? AnsiToQString(HealthSummary(static_cast<int>(m_rows.size()),
                                                              failed, warned, unchecked))
                                : m_serviceNote);
}

void SiteHealthPanel::SetServiceNote(const QString &note) {
    m_serviceNote = note;
    m_checkNow->setEnabled(note.isEmpty());
    if (!note.isEmpty())
        m_summary->setText(note);
}

QString SiteHealthPanel::CellText(int row, Column col) const {
    auto *item = m_table->item(row, col);
    return item ? item->text() : QString();
}

QString SiteHealthPanel::CellTip(int row, Column col) const {
    auto *item = m_table->item(row, col);
    return item ? item->toolTip() : QString();
}

QString SiteHealthPanel::Summary() const {
    return m_summary->text();
}

HealthLevel SiteHealthPanel::RowLevel(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size())
               ? m_rows[static_cast<size_t>(row)].level
               : HealthLevel::Unknown;
}

} // namespace norvex
