/*
 * Thin QPainter wrappers that skip null bitmaps and empty rectangles before drawing anything.
 */
#include "ui/gui/DrawHelpers.h"

namespace norvex {

void DrawBitmap(QPainter &dc, const QPixmap &bmp, int x, int y) {
    if (bmp.isNull())
        return;
    dc.drawPixmap(x, y, bmp);
}

void StretchBitmap(const QPixmap &bmp, QPainter &dc, int left, int top, int right, int bottom) {
    if (bmp.isNull() || right <= left || bottom <= top)
        return;
    // GdiRect turns the exclusive right and bottom into a width and height, so 10,10-30,20 covers
    // 20 by 10 pixels.
    dc.drawPixmap(GdiRect(left, top, right, bottom), bmp);
}

void DrawFrameRect(const QRect &rect, QPainter &dc, const QColor &color) {
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // Saving and restoring hands the caller back its pen, brush and antialiasing setting.
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    if (dc.brush().style() != Qt::NoBrush)
        dc.fillRect(rect, dc.brush());
    dc.setPen(QPen(color, 1));
    dc.setBrush(Qt::NoBrush);
    // A cosmetic 1-pixel pen on width-1/height-1 covers exactly the edge pixels.
    dc.drawRect(rect.adjusted(0, 0, -1, -1));
    dc.restore();
}

void DrawWhiteFrameRect(const QRect &rect, QPainter &dc) {
    DrawFrameRect(rect, dc, Qt::white);
}

} // namespace norvex
