#pragma once
// Numbered resources compiled into the program: bitmaps, icons, HTML pages and the string
// table. A missing number yields an empty value, never an error.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace norvex {

QPixmap LoadBitmapRes(int id);
// Attaches bitmap `id` to `bmp`; false (and `bmp` emptied) when there is none.
bool LoadBitmapRes(QPixmap &bmp, int id);
QIcon LoadIconRes(int id);
// The icon's picture at its stored size (for painting it as a bitmap).
QPixmap LoadIconPixmapRes(int id);
QString LoadStringRes(int id);
// An HTML page as UTF-8 decoded text.
QString LoadHtmlRes(int id);
// The raw bytes of a numbered resource by kind ("bitmaps", "icons", "html"); empty if absent.
QByteArray LoadResBytes(const QString &kind, int id);

} // namespace norvex
