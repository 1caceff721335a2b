/*
 * Paints a history chart from ChartData. With no data, or while a message is set, it shows only a
 * centred text. Otherwise it draws value grid lines with labels, day labels, each series' line and
 * dots, a legend and the hover marker. Placement inside the plot comes from the chart helpers
 * ValueAxis, ChartDayX, ChartLabelDays and ChartDayAt, and both painting and mouse tracking pass
 * them the same plot width. SetData and SetMessage store state and repaint; mouse movement picks
 * the hovered day, which paintEvent reads back to draw the marker and its text.
 */
#include "ui/gui/HistoryChartView.h"

#include "ui/gui/QtText.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace norvex {
namespace {

QString ShortDay(int64_t day) {
    // day counts days since the epoch and is read in UTC, so day 0 prints as 01-01 whatever the
    // local zone.
    time_t t = static_cast<time_t>(day) * 86400;
    tm parts{};
    gmtime_r(&t, &parts);
    return QStringLiteral("%1-%2")
        .arg(parts.tm_mon + 1, 2, 10, QChar(u'0'))
        .arg(parts.tm_mday, 2, 10, QChar(u'0'));
}

QString AxisValue(double v, const ChartData &data, double step) {
    if (data.latency)
        return QStringLiteral("%1 ms").arg(v, 0, 'f', 0);
    if (data.decimals > 0 || !data.unit.empty()) {
        // As many digits as the step needs, at most the data's own.
        int digits = 0;
        // With step 0.25 and three decimals allowed, 0.25 and 2.5 are not whole but 25 is, so the
        // labels get two digits.
        while (digits < data.decimals && std::fabs(step * std::pow(10.0, digits) -
                                                   std::round(step * std::pow(10.0, digits))) > 1e-6)
            ++digits;
        return QString::number(v, 'f', digits) + AnsiToQString(data.unit.c_str());
    }
    // Plain counts use the units for 1e8 and 1e4: 123456789 prints as 1.23 with the larger unit,
    // and 56789 as 5.679 with the smaller.
    if (v >= 1e8)
        return QString::number(v / 1e8, 'g', 3) + AnsiToQString("亿");
    if (v >= 1e4)
        return QString::number(v / 1e4, 'g', 4) + AnsiToQString("万");
    return QString::number(v, 'f', 0);
}

} // namespace

HistoryChartView::HistoryChartView(QWidget *parent) : QWidget(parent) {
    // Mouse tracking delivers moves without a pressed button, which the hover marker needs.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor HistoryChartView::SeriesColor(int index) {
    static const QColor colors[] = {QColor(0x2B, 0x6C, 0xD8), QColor(0xD9, 0x3A, 0x2E),
                                    QColor(0x7A, 0x3F, 0xB8), QColor(0xE0, 0x8A, 0x00),
                                    QColor(0x1E, 0x9E, 0x5A), QColor(0x00, 0x96, 0xA8),
                                    QColor(0x6B, 0x6B, 0x6B)};
    // Colours repeat every seven series.
    return colors[index % 7];
}

void HistoryChartView::SetData(ChartData data) {
    data_ = std::move(data);
    // New data drops any message so that the chart shows, and clears the hover day so that no day
    // of the old data stays marked.
    message_.clear();
    hoverDay_ = -1;
    update();
}

void HistoryChartView::SetMessage(const QString &text) {
    // The data is kept; a non-empty message hides it until SetData is called or the message is set
    // empty again.
    message_ = text;
    update();
}

QString HistoryChartView::HoverText() const {
    if (hoverDay_ < 0)
        return {};
    return AnsiToQString(ChartDayText(data_, hoverDay_));
}

// Room above for the top value's label (half a line) and below for the day labels.
QRectF HistoryChartView::PlotRect() const {
    // With a 400 by 300 widget the plot spans x 52 to 390 and y 16 to 278, which leaves 10 pixels
    // on the right and 22 below.
    return QRectF(52, 16, width() - 62, height() - 38);
}

double HistoryChartView::XOf(int64_t day, const QRectF &plot) const {
    // ChartDayX gives the day's offset within the plot width; adding the left edge turns it into a
    // widget x.
    return plot.left() + ChartDayX(data_, day, plot.width());
}

void HistoryChartView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0x7F, 0x9D, 0xB9));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRectF plot = PlotRect();
    // A set message takes precedence over data; with neither, the empty-range text is shown.
    if (data_.Empty() || !message_.isEmpty()) {
        p.setPen(QColor(0x55, 0x55, 0x55));
        p.drawText(rect(), Qt::AlignCenter,
                   message_.isEmpty() ? AnsiToQString("这段时间没有记录") : message_);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const ChartAxis axis = ValueAxis(data_);
    // Value 0 maps to the plot's bottom and axis.top to its top, so 50 on a 100 axis lands midway.
    auto yOf = [&](double v) { return plot.bottom() - plot.height() * v / axis.top; };

    // Grid and value ticks.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    p.setFont(small);
    // The half-step slack keeps the top tick when repeated additions overshoot, as 0.1 added three
    // times exceeds 0.3.
    for (double v = 0; v <= axis.top + axis.step / 2; v += axis.step) {
        double y = yOf(v);
        p.setPen(QColor(0xE4, 0xEA, 0xF0));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(QColor(0x55, 0x55, 0x55));
        p.drawText(QRectF(0, y - 8, plot.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                   AxisValue(v, data_, axis.step));
    }
    // Day labels under their days, as many as fit side by side, inside the frame.
    const double labelWidth = p.fontMetrics().horizontalAdvance(QStringLiteral("00-00")) + 8;
    for (int64_t day : ChartLabelDays(data_, plot.width(), labelWidth)) {
        // Each label is centred on its day and clamped to 2 pixels inside the frame, so the labels
        // of the first and last days slide inward instead of being cut off.
        const double x = std::clamp(XOf(day, plot) - labelWidth / 2, 2.0, width() - 2 - labelWidth);
        p.drawText(QRectF(x, plot.bottom() + 3, labelWidth, 16), Qt::AlignHCenter | Qt::AlignTop,
                   ShortDay(day));
    }

    for (size_t i = 0; i < data_.series.size(); ++i) {
        const ChartSeries &s = data_.series[i];
        QColor color = data_.latency ? QColor(0x2B, 0x6C, 0xD8) : SeriesColor(static_cast<int>(i));
        if (data_.latency) {
            // The spread as a band under the line.
            QPainterPath band;
            // open records whether the band's path has begun; days missing either bound are
            // skipped, so the band joins across them.
            bool open = false;
            std::vector<QPointF> lower;
            for (const ChartPoint &pt : s.points) {
                if (!pt.low || !pt.high)
                    continue;
                QPointF top(XOf(pt.day, plot), yOf(*pt.high));
                if (!open) {
                    band.moveTo(top);
                    open = true;
                } else {
                    band.lineTo(top);
                }
                lower.emplace_back(XOf(pt.day, plot), yOf(*pt.low));
            }
            // The lows, walked back from the last day, close the shape under the highs into one
            // polygon.
            for (auto it = lower.rbegin(); it != lower.rend(); ++it)
                band.lineTo(*it);
            // When no day has both bounds there is no path, and nothing is filled.
            if (open)
                p.fillPath(band, QColor(0x2B, 0x6C, 0xD8, 50));
            // Each day's spread as a bar with caps, so a lone day shows its spread too.
            p.setPen(QPen(QColor(0x2B, 0x6C, 0xD8, 150), 1));
            for (const ChartPoint &pt : s.points) {
                if (!pt.low || !pt.high)
                    continue;
                const double x = XOf(pt.day, plot);
                const double top = yOf(*pt.high), bottom = yOf(*pt.low);
                p.drawLine(QPointF(x, top), QPointF(x, bottom));
                p.drawLine(QPointF(x - 3, top), QPointF(x + 3, top));
                p.drawLine(QPointF(x - 3, bottom), QPointF(x + 3, bottom));
            }
        }
        QPainterPath line;
        bool started = false;
        for (const ChartPoint &pt : s.points) {
            if (!pt.value) {
                started = false; // a day without a value breaks the line
                continue;
            }
            QPointF at(XOf(pt.day, plot), yOf(*pt.value));
            // moveTo starts a new subpath after a gap, so separate runs of days are never joined.
            if (started)
                line.lineTo(at);
            else
                line.moveTo(at);
            started = true;
        }
        p.setPen(QPen(color, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        for (const ChartPoint &pt : s.points) {
            // Every point gets a dot; one without a value sits on the plot's bottom edge.
            double y = pt.value ? yOf(*pt.value) : plot.bottom();
            QColor dot = color;
            if (data_.latency) // green without loss, to red at half the runs failed
                dot = pt.loss <= 0
                          ? QColor(0x1E, 0x9E, 0x5A)
                          : (pt.loss < 0.5 ? QColor(0xE0, 0x8A, 0x00) : QColor(0xD9, 0x3A, 0x2E));
            else if (!pt.value)
                dot = QColor(0xB0, 0xB0, 0xB0); // a failed fetch, drawn on the axis
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(QPointF(XOf(pt.day, plot), y), 2.2, 2.2);
        }
    }

    // Legend, top right, above the plot.
    p.setFont(small);
    // The legend is laid out right to left from the plot's right edge, walking the series
    // backwards so that the first series ends up leftmost. Each entry takes its text width plus 16
    // for the swatch and spacing.
    double lx = plot.right() - 4;
    for (size_t i = data_.series.size(); i-- > 0;) {
        QString name = AnsiToQString(data_.series[i].name);
        double w = p.fontMetrics().horizontalAdvance(name) + 16;
        lx -= w;
        p.setPen(Qt::NoPen);
        p.setBrush(data_.latency ? QColor(0x2B, 0x6C, 0xD8) : SeriesColor(static_cast<int>(i)));
        p.drawRect(QRectF(lx, 4, 8, 8)); // above the plot, clear of its lines
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(QPointF(lx + 11, 12), name);
    }

    if (hoverDay_ >= 0) {
        double x = XOf(hoverDay_, plot);
        p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1, Qt::DashLine));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        QString text = HoverText();
        if (!text.isEmpty()) {
            // The text is measured inside a 400 by 200 area, then the box is moved to the plot's
            // top-left corner and padded 4 pixels across and 2 down.
            QRectF box = p.fontMetrics().boundingRect(QRect(0, 0, 400, 200), Qt::AlignLeft, text);
            box.moveTopLeft(QPointF(plot.left() + 6, plot.top() + 4));
            box.adjust(-4, -2, 4, 2);
            p.setPen(QColor(0x7F, 0x9D, 0xB9));
            p.setBrush(QColor(255, 255, 240, 235));
            p.drawRect(box);
            p.setPen(QColor(0x22, 0x22, 0x22));
            p.drawText(box.adjusted(4, 2, -4, -2), Qt::AlignLeft, text);
        }
    }
}

void HistoryChartView::mouseMoveEvent(QMouseEvent *e) {
    const QRectF plot = PlotRect();
    int64_t day = -1;
    // A day is looked up only while the chart itself is shown and the pointer is inside the plot;
    // elsewhere the hover day is -1.
    if (!data_.Empty() && message_.isEmpty() && plot.contains(e->position()))
        day = ChartDayAt(data_, e->position().x() - plot.left(), plot.width());
    // Repaints only when the hovered day changes, not on every move.
    if (day != hoverDay_) {
        hoverDay_ = day;
        update();
    }
}

void HistoryChartView::leaveEvent(QEvent *) {
    // Leaving the widget clears the marker.
    if (hoverDay_ != -1) {
        hoverDay_ = -1;
        update();
    }
}

} // namespace norvex
