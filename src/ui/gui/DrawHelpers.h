#pragma once
// Bitmap drawing helpers shared by the skinned windows. All copy source pixels as they
// are (no blending beyond the bitmap's own alpha).
#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRect>

namespace norvex {

// The rectangle whose corners are (left, top) inclusive and (right, bottom) exclusive.
inline QRect GdiRect(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// Copies the whole bitmap at its natural size to (x, y). A null bitmap draws nothing.
void DrawBitmap(QPainter &dc, const QPixmap &bmp, int x, int y);
// Stretches the whole bitmap over (left, top)-(right, bottom), right/bottom exclusive.
void StretchBitmap(const QPixmap &bmp, QPainter &dc, int left, int top, int right, int bottom);
// A 1-pixel outline in `color` on the rectangle's edge pixels, its inside filled with the
// painter's current brush.
void DrawFrameRect(const QRect &rect, QPainter &dc, const QColor &color);
void DrawWhiteFrameRect(const QRect &rect, QPainter &dc);

} // namespace norvex
