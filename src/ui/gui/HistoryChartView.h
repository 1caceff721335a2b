#pragma once
// Draws a history chart with QPainter: one coloured line per engine, or for a server
// its average round trip as a line over a band from the day's lowest to highest, each
// day's dot coloured by its loss.  The day under the mouse is marked and its values
// written in the top-left corner.
#include "history/HistoryChart.h"

#include <QWidget>

namespace norvex {

class HistoryChartView : public QWidget {
public:
    explicit HistoryChartView(QWidget *parent = nullptr);

    void SetData(ChartData data);
    const ChartData &Data() const { return data_; }
    // Text shown when there is nothing to draw (loading, no data, a fault).
    void SetMessage(const QString &text);
    QString Message() const { return message_; }
    // The day under the mouse, -1 when none; its text as shown.
    int64_t HoverDay() const { return hoverDay_; }
    QString HoverText() const;

    static QColor SeriesColor(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    QRectF PlotRect() const;
    double XOf(int64_t day, const QRectF &plot) const;

    ChartData data_;
    QString message_;
    int64_t hoverDay_ = -1;
};

} // namespace norvex
