#include "seo/gui/SeoListCtrl.h"

#include "ui/gui/QtText.h"

#include <QColor>
#include <QHeaderView>
#include <QMouseEvent>

namespace norvex {

CSeoListCtrl::CSeoListCtrl(QWidget *parent) : QTableWidget(parent) {
    setObjectName(QStringLiteral("seoList"));
    static const char *const kHeaders[8] = {"域名地址", "baidu", "google", "yahoo",
                                            "sogou",    "soso",  "yodao",  "live"};
    setColumnCount(8);
    QStringList headers;
    for (const char *h : kHeaders)
        headers << AnsiToQString(h);
    setHorizontalHeaderLabels(headers);
    for (int c = 0; c < 8; ++c)
        setColumnWidth(c, c == 0 ? 100 : 80);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(20);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void CSeoListCtrl::SetExtraColumns(const std::vector<std::string> &labels) {
    const int columns = 8 + static_cast<int>(labels.size());
    bool same = columnCount() == columns;
    for (int i = 0; same && i < static_cast<int>(labels.size()); ++i)
        same = horizontalHeaderItem(8 + i) &&
               horizontalHeaderItem(8 + i)->text() == AnsiToQString(labels[i]);
    if (same)
        return;
    setColumnCount(columns);
    for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
        setHorizontalHeaderItem(8 + i, new QTableWidgetItem(AnsiToQString(labels[i])));
        setColumnWidth(8 + i, 80);
    }
}

void CSeoListCtrl::SetRows(const std::vector<SeoListRow> &rows) {
    setUpdatesEnabled(false);
    clearContents();
    setRowCount(static_cast<int>(rows.size()));
    m_slots.clear();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        m_slots.push_back(rows[r].slot);
        for (int c = 0; c < 8; ++c) {
            auto *item = new QTableWidgetItem(AnsiToQString(rows[r].cells[c]));
            if (!rows[r].tips[c].empty()) {
                item->setToolTip(AnsiToQString(rows[r].tips[c]));
                item->setForeground(QColor(0xB7, 0x1C, 0x1C));
            }
            setItem(r, c, item);
        }
        const SeoListRow &row = rows[r];
        for (int i = 0; i < static_cast<int>(row.extraCells.size()) && 8 + i < columnCount(); ++i) {
            auto *item = new QTableWidgetItem(AnsiToQString(row.extraCells[i]));
            if (i < static_cast<int>(row.extraTips.size()) && !row.extraTips[i].empty()) {
                item->setToolTip(AnsiToQString(row.extraTips[i]));
                item->setForeground(QColor(0xB7, 0x1C, 0x1C));
            }
            setItem(r, 8 + i, item);
        }
    }
    setCurrentCell(-1, -1);
    clearSelection();
    setUpdatesEnabled(true);
}

int CSeoListCtrl::SelectionMark() const {
    const QList<QTableWidgetItem *> items = selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

int CSeoListCtrl::SlotOfRow(int row) const {
    return row >= 0 && row < static_cast<int>(m_slots.size()) ? m_slots[row] : -1;
}

void CSeoListCtrl::mousePressEvent(QMouseEvent *event) {
    QTableWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton)
        emit RightClicked(event->globalPosition().toPoint());
}

} // namespace norvex
