#pragma once
// List 1019: the SEO results table, one row per site slot, eight columns.
#include <QTableWidget>
#include <array>
#include <string>
#include <vector>

namespace norvex {

// One row: its site slot and eight cells (code page 936): host, then baidu ... live.
struct SeoListRow {
    int slot = 0;
    std::array<std::string, 8> cells;
    // A cell's tooltip (why its count is missing); empty: none.
    std::array<std::string, 8> tips;
    // The columns of engines a definitions file added, after the eight.
    std::vector<std::string> extraCells, extraTips;
    bool operator==(const SeoListRow &) const = default;
};

class CSeoListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CSeoListCtrl(QWidget *parent = nullptr);

    // Columns after the eight for engines a definitions file added (their labels, code
    // page 936); the rows' extra cells fill them.
    void SetExtraColumns(const std::vector<std::string> &labels);
    // Replaces every row.  The selection is lost, as with a rebuilt list.
    void SetRows(const std::vector<SeoListRow> &rows);
    // Selected row, or -1 (the list's selection mark).
    int SelectionMark() const;
    // Site slot shown in row `row`, or -1.
    int SlotOfRow(int row) const;

signals:
    // Right click (NM_RCLICK) at a global position.
    void RightClicked(const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::vector<int> m_slots;
};

} // namespace norvex
