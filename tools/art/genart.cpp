// Draws every numbered bitmap and icon of the program in one light-blue skin. The
// bitmaps of the main window, the sidebar, the buttons, the float window and the popup are
// drawn a second time at twice the size (NNN@2x.png) for high-density screens; the program
// loads those when it runs at a device pixel ratio above 1.
// Usage: genart RESOURCES_DIR [PACKAGING_ICONS_DIR]
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <functional>
#include <set>

namespace {

// The skin's shared palette: kSurface fills opaque bitmaps and softens button corners, kBorder
// edges the sidebar, and kOrange draws the orbit and one magnifier.
const QColor kInk(0x1E, 0x53, 0x7B);
const QColor kDeep(0x00, 0x33, 0x99);
const QColor kBorder(0xA1, 0xC8, 0xE0);
const QColor kLight(0xE3, 0xF0, 0xF7);
const QColor kSurface(0xF6, 0xF6, 0xF5);
const QColor kOrange(0xFF, 0x88, 0x1A);

// Bitmaps and icons that get an @2x drawing: what a high-density screen shows large
// enough for the difference to matter (text, curves, the skin's frames).
const std::set<int> kDoubleSize = {128, 131, 132, 133, 137, 138, 139, 140, 141, 142, 143, 144,
                                   145, 146, 147, 148, 150, 152, 153, 154, 155, 156, 157, 166,
                                   168, 169, 180, 197, 198, 201, 204, 205, 206, 210};

// Root of the resource tree that receives bitmaps/ and icons/, taken from the first argument.
QString g_res;
// Optional packaging directory; when it is empty no packaging icons are written.
QString g_pkg;
// Counts failed writes; drawing still goes on to the end, and main turns a nonzero count into exit
// code 1.
int g_failures = 0;

// A CJK font set by pixel size rather than point size, so text comes out the same size whatever
// the screen DPI, and with full hinting for sharper small glyphs.
QFont Cjk(int px, bool bold = false) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QFont Latin(int px, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Blends each channel, alpha included, linearly from a (t = 0) to b (t = 1); t = 0.55 lands 55% of
// the way toward b.
QColor Mix(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(
        a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Creates the parent directory first; a failed write is reported and counted but does not stop the
// run.
void Save(const QImage &img, const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

// Draws the bitmap in its own pixels (w x h) and, when it has a double-size drawing, once
// more on an image of twice the pixels with device pixel ratio 2: the same drawing code
// in the same coordinates, so the two show the same picture.
void Bitmap(int id, int w, int h, const std::function<void(QPainter &)> &draw, bool opaque = true) {
    // Always draws at scale 1; the scale-2 pass runs only for ids in kDoubleSize.
    for (int scale : {1, 2}) {
        if (scale == 2 && !kDoubleSize.count(id))
            break;
        QImage img(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
        // With a device pixel ratio of 2 the painter keeps working in the bitmap's own w x h
        // coordinates, so the same draw function fills the doubled image.
        img.setDevicePixelRatio(scale);
        // Opaque bitmaps start on kSurface; the others start transparent so they can sit over any
        // background.
        img.fill(opaque ? kSurface : Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        draw(p);
        p.end();
        const QString name =
            scale == 1 ? QStringLiteral("/bitmaps/%1.png") : QStringLiteral("/bitmaps/%1@2x.png");
        Save(img, g_res + name.arg(id));
    }
}

// Pixel-exact strokes of the skin (frames, edges, corner dots) as filled rectangles: an
// unsmoothed 1-pixel line lands half a pixel off on a doubled image, a rectangle does not.
void Pixels(QPainter &p, int x, int y, int w, int h, const QColor &c) {
    p.fillRect(x, y, w, h, c);
}

// The ring of pixels just inside `r`; each pixel covered once, so translucent colours
// blend evenly.
void Ring(QPainter &p, const QRect &r, const QColor &c) {
    // The top and bottom rows span the full width, while the side columns skip the first and last
    // row, so no corner pixel is painted twice; a 170x30 ring is 170 + 170 + 28 + 28 pixels.
    Pixels(p, r.left(), r.top(), r.width(), 1, c);
    Pixels(p, r.left(), r.bottom(), r.width(), 1, c);
    Pixels(p, r.left(), r.top() + 1, 1, r.height() - 2, c);
    Pixels(p, r.right(), r.top() + 1, 1, r.height() - 2, c);
}

// The title strip, one colour per row (29 rows).
QColor TitleRow(int y) {
    // Row 0 is a lighter highlight and row 28 or beyond is the dark bottom edge.
    if (y <= 0)
        return QColor(0x9F, 0xD2, 0xF4);
    if (y >= 28)
        return QColor(0x2A, 0x6C, 0xA5);
    // Rows 1 to 27 run the gradient, with t = 0 at row 1 and t = 1 at row 27; row 14 gets t = 0.5.
    const double t = (y - 1) / 26.0;
    return Mix(QColor(0x6F, 0xB8, 0xEA), QColor(0x33, 0x86, 0xC8), t);
}

// Paints strip rows y0 to y0 + rows - 1 into image rows 0 to rows - 1, one solid colour per row;
// TitleButton's 15-row image gets strip rows 7 to 21.
void FillTitleRows(QPainter &p, int w, int y0, int rows) {
    for (int y = 0; y < rows; ++y)
        p.fillRect(0, y, w, 1, TitleRow(y0 + y));
}

// Fills r with a gradient that runs from its top edge to its bottom edge.
void VGradient(QPainter &p, const QRectF &r, const QColor &top, const QColor &bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

// A small globe with an orbit: the program's mark.
void Globe(QPainter &p, const QRectF &r, bool onDark) {
    // The painter state is saved and restored because pens and brushes change here, and the
    // callers keep drawing afterwards.
    p.save();
    const QPointF c = r.center();
    // The globe is sized by the shorter side of r, so a non-square rect still draws a round globe
    // centred in it.
    const double rad = std::min(r.width(), r.height()) / 2.0;
    // The gradient is centred up and to the left of the middle, which puts the light spot on that
    // side.
    QRadialGradient g(c - QPointF(rad * 0.35, rad * 0.4), rad * 1.4);
    g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    g.setColorAt(0.45, QColor(0x8C, 0xCB, 0xF2));
    g.setColorAt(1, QColor(0x1C, 0x6B, 0xB4));
    // The outline is near-white on dark backgrounds and blue on light ones; pen widths scale with
    // the radius.
    p.setPen(QPen(onDark ? QColor(255, 255, 255, 230) : QColor(0x1C, 0x5E, 0x9C), rad / 8.0));
    p.setBrush(g);
    p.drawEllipse(c, rad * 0.82, rad * 0.82);
    p.setPen(QPen(QColor(255, 255, 255, 170), rad / 14.0));
    p.setBrush(Qt::NoBrush);
    // A narrow ellipse and a horizontal line give one meridian and the equator.
    p.drawEllipse(c, rad * 0.36, rad * 0.82);
    p.drawLine(QPointF(c.x() - rad * 0.82, c.y()), QPointF(c.x() + rad * 0.82, c.y()));
    p.setPen(QPen(kOrange, rad / 6.5, Qt::SolidLine, Qt::RoundCap));
    // Qt gives arc angles in sixteenths of a degree: the arc starts at 200 degrees and sweeps 150
    // degrees over a flattened ellipse wider than the globe, so the orbit passes beyond its
    // outline.
    p.drawArc(QRectF(c.x() - rad, c.y() - rad * 0.45, rad * 2, rad * 0.9), 200 * 16, 150 * 16);
    p.restore();
}

// The handle is drawn before the lens so the lens covers its inner end; the handle runs diagonally
// from 0.7 to 1.55 radii down and to the right of the centre.
void Magnifier(QPainter &p, const QPointF &c, double rad, const QColor &rim) {
    p.save();
    p.setPen(QPen(rim, rad * 0.32, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(rad * 0.7, rad * 0.7), c + QPointF(rad * 1.55, rad * 1.55));
    p.setPen(QPen(rim, rad * 0.22));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(c, rad, rad);
    p.restore();
}

// The painter is moved to the centre so that each 45-degree rotation turns a tooth about the
// gear's middle: eight teeth, then the body, then a white hub.
void Gear(QPainter &p, const QPointF &c, double rad, const QColor &col) {
    p.save();
    p.translate(c);
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.rotate(i * 45.0);
        p.drawRoundedRect(QRectF(-rad * 0.22, -rad * 1.05, rad * 0.44, rad * 0.5), 1, 1);
        p.restore();
    }
    p.drawEllipse(QPointF(0, 0), rad * 0.78, rad * 0.78);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(0, 0), rad * 0.32, rad * 0.32);
    p.restore();
}

// A framed button face of the skin, 2-pixel frame.
void ButtonFace(QPainter &p, int w, int h, bool hot) {
    // Antialiasing is off so that the frame rectangles land on whole pixels, and it is switched
    // back on at the end for the shapes callers draw over the face.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor outer = hot ? QColor(0x4E, 0x93, 0xCC) : QColor(0x8E, 0xB7, 0xD7);
    VGradient(p, QRectF(0, 0, w, h), hot ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xFB, 0xFD, 0xFF),
              hot ? QColor(0xBF, 0xDF, 0xF5) : QColor(0xDA, 0xEB, 0xF7));
    // A white inner ring one pixel inside the outer frame gives the raised edge; it is fully
    // opaque only when the button is hot.
    Ring(p, QRect(1, 1, w - 2, h - 2), QColor(255, 255, 255, hot ? 255 : 200));
    Ring(p, QRect(0, 0, w, h), outer);
    // Soften the corners into the surface.
    const QColor corner = Mix(outer, kSurface, 0.55);
    // Each corner pixel is painted over with the frame colour mixed 55% toward kSurface, so the
    // corners look rounded.
    for (QPoint pt : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        Pixels(p, pt.x(), pt.y(), 1, 1, corner);
    p.setRenderHint(QPainter::Antialiasing, true);
}

// Makes a 15x15 title-bar button on the strip's own rows. The close face turns red only when hot,
// and the non-close face shows a single bar in place of the cross.
void TitleButton(int id, bool hot, bool close) {
    Bitmap(id, 15, 15, [&](QPainter &p) {
        FillTitleRows(p, 15, 7, 15);
        QPainterPath box;
        box.addRoundedRect(QRectF(0.5, 0.5, 14, 14), 3, 3);
        p.setPen(QPen(QColor(255, 255, 255, hot ? 230 : 150), 1));
        p.setBrush(hot ? (close ? QColor(0xE8, 0x4B, 0x3C) : QColor(255, 255, 255, 70))
                       : QColor(255, 255, 255, 35));
        p.drawPath(box);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        if (close) {
            p.drawLine(QPointF(4.5, 4.5), QPointF(10.5, 10.5));
            p.drawLine(QPointF(10.5, 4.5), QPointF(4.5, 10.5));
        } else {
            p.drawLine(QPointF(4.5, 10), QPointF(10.5, 10));
        }
    });
}

// Makes a 170x30 sidebar header: a gradient, a white highlight row, the frame ring, and a chevron
// pointing down when the folder is open and right when it is not.
void Header(int id, const QColor &top, const QColor &bottom, const QColor &line, bool open) {
    Bitmap(id, 170, 30, [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        VGradient(p, QRectF(0, 0, 170, 30), top, bottom);
        Pixels(p, 1, 1, 168, 1, QColor(255, 255, 255, 220));
        Ring(p, QRect(0, 0, 170, 30), line);
        if (open) {
            // A small chevron at the right tells the folder is open.
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(kDeep, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(150, 12.5), QPointF(154, 16.5), QPointF(158, 12.5)}));
        } else {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(Mix(line, kInk, 0.4), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(152, 11), QPointF(156, 15), QPointF(152, 19)}));
        }
    });
}

// Icons are drawn on a 32-unit grid scaled to the target size, so one drawing serves every size;
// the factor is passed in as well. The 32-pixel icon is always written, the 64-pixel one only for
// ids in kDoubleSize.
void Icon(int id, const std::function<void(QPainter &, double)> &draw) {
    auto render = [&](int size) {
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(size / 32.0, size / 32.0);
        draw(p, size / 32.0);
        p.end();
        return img;
    };
    Save(render(32), g_res + QStringLiteral("/icons/%1.png").arg(id));
    if (kDoubleSize.count(id))
        Save(render(64), g_res + QStringLiteral("/icons/%1@2x.png").arg(id));
    // Only icon 128 is also written in the packaging sizes, and only when a packaging directory
    // was given.
    if (id == 128 && !g_pkg.isEmpty()) {
        for (int s : {16, 24, 32, 48, 64, 128, 256})
            Save(render(s), g_pkg + QStringLiteral("/norvex-%1.png").arg(s));
    }
}

// Each Bitmap or Icon call writes its own files and none reads another's output, so the order of
// the calls does not affect the result.
void DrawAll() {
    // Title strip: left end with the mark's place and the title, fill, right end.
    Bitmap(131, 160, 29, [](QPainter &p) {
        FillTitleRows(p, 160, 0, 29);
        p.setFont(Latin(12, true));
        // The title is drawn twice, first in a translucent dark tone one pixel right and down as a
        // shadow, then in white over it.
        p.setPen(QColor(0x1A, 0x4F, 0x80, 150));
        p.drawText(QRect(41, 1, 118, 28), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Kestrix1.0 BETA4"));
        p.setPen(Qt::white);
        p.drawText(QRect(40, 0, 118, 28), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Kestrix1.0 BETA4"));
    });
    // A single column of the strip, for the fill between the ends.
    Bitmap(132, 1, 29, [](QPainter &p) { FillTitleRows(p, 1, 0, 29); });
    // The right end: the strip plus a dark edge column on its right side.
    Bitmap(133, 2, 29, [](QPainter &p) {
        FillTitleRows(p, 2, 0, 29);
        Pixels(p, 1, 0, 1, 29, QColor(0x2A, 0x6C, 0xA5));
    });
    // The globe mark is drawn on a transparent background, since opaque is false.
    Bitmap(
        139, 25, 27, [](QPainter &p) { Globe(p, QRectF(0.5, 1.5, 24, 24), true); }, false);

    // Banner.
    Bitmap(137, 630, 55, [](QPainter &p) {
        // The banner gradient runs diagonally from the top-left corner to the bottom-right.
        QLinearGradient g(0, 0, 630, 55);
        g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        g.setColorAt(0.55, QColor(0xE8, 0xF4, 0xFC));
        g.setColorAt(1, QColor(0xC9, 0xE4, 0xF7));
        p.fillRect(0, 0, 630, 55, g);
        p.setPen(Qt::NoPen);
        // Each tuple holds centre x, centre y, radius and alpha; circles that reach past the edges
        // are clipped to the bitmap.
        for (auto [x, y, r, a] : {std::tuple{520.0, 60.0, 70.0, 40},
                                  {600.0, 8.0, 45.0, 30},
                                  {430.0, 70.0, 40.0, 28},
                                  {470.0, -10.0, 26.0, 22}}) {
            p.setBrush(QColor(0x5B, 0xA8, 0xDF, a));
            p.drawEllipse(QPointF(x, y), r, r);
        }
        // A wave across the bottom: a cubic curve closed along the bottom edge and filled
        // translucent.
        QPainterPath wave;
        wave.moveTo(0, 44);
        wave.cubicTo(160, 30, 320, 58, 630, 36);
        wave.lineTo(630, 55);
        wave.lineTo(0, 55);
        wave.closeSubpath();
        p.setBrush(QColor(0x7D, 0xBD, 0xEA, 60));
        p.drawPath(wave);
        Globe(p, QRectF(14, 8, 38, 38), false);
        p.setFont(Cjk(22, true));
        p.setPen(kInk);
        p.drawText(QRect(62, 5, 300, 28), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("站长工具箱"));
        p.setFont(Cjk(12));
        p.setPen(QColor(0x4A, 0x7A, 0xA3));
        p.drawText(QRect(63, 31, 420, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("搜索引擎收录 · 反向链接 · Alexa排名 · 访客趋势 · 网络工具"));
    });
    // A 1x74 column: a 73-row gradient over a one-pixel line at the bottom.
    Bitmap(138, 1, 74, [](QPainter &p) {
        VGradient(p, QRectF(0, 0, 1, 73), QColor(0xFF, 0xFF, 0xFF), QColor(0xE6, 0xF2, 0xFB));
        p.fillRect(0, 73, 1, 1, QColor(0xCF, 0xE3, 0xF1));
    });

    TitleButton(141, false, true);
    TitleButton(140, true, true);
    TitleButton(143, false, false);
    TitleButton(142, true, false);

    // Sidebar: headers (normal, hot, open), item area, its bottom edge, marker.
    Header(146, QColor(0xFA, 0xFD, 0xFF), QColor(0xE0, 0xEE, 0xF8), kBorder, false);
    Header(144, QColor(0xFF, 0xFF, 0xFF), QColor(0xCD, 0xE6, 0xF7), QColor(0x7F, 0xB3, 0xDB),
           false);
    Header(147, QColor(0xD9, 0xEC, 0xFA), QColor(0xAE, 0xD4, 0xF0), QColor(0x6E, 0xA5, 0xD2), true);
    Bitmap(148, 170, 1, [](QPainter &p) {
        p.fillRect(0, 0, 170, 1, QColor(0xFC, 0xFE, 0xFF));
        p.fillRect(0, 0, 1, 1, kBorder);
        p.fillRect(169, 0, 1, 1, kBorder);
    });
    // The bottom edge of the item area: the side borders stop at row 4, diagonal pixels turn the
    // corners into the bottom line, and the pixels outside the corners are painted kSurface so the
    // rounding shows.
    Bitmap(145, 170, 7, [](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        VGradient(p, QRectF(0, 0, 170, 7), QColor(0xFC, 0xFE, 0xFF), QColor(0xE4, 0xF0, 0xF9));
        Pixels(p, 0, 0, 1, 5, kBorder);
        Pixels(p, 169, 0, 1, 5, kBorder);
        Pixels(p, 3, 6, 164, 1, kBorder);
        for (QPoint pt : {QPoint(1, 5), QPoint(2, 6), QPoint(168, 5), QPoint(167, 6)})
            Pixels(p, pt.x(), pt.y(), 1, 1, kBorder);
        for (QPoint pt : {QPoint(0, 5), QPoint(0, 6), QPoint(1, 6), QPoint(169, 5), QPoint(169, 6),
                          QPoint(168, 6)})
            Pixels(p, pt.x(), pt.y(), 1, 1, kSurface);
    });
    // A round orange marker with a white play triangle, on a transparent background.
    Bitmap(
        152, 16, 16,
        [](QPainter &p) {
            QRadialGradient g(QPointF(6, 5), 9);
            g.setColorAt(0, QColor(0xFF, 0xC0, 0x6B));
            g.setColorAt(1, QColor(0xF0, 0x7A, 0x10));
            p.setPen(QPen(QColor(0xC8, 0x5E, 0x05), 1));
            p.setBrush(g);
            p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF({QPointF(6.5, 5.2), QPointF(10.8, 8), QPointF(6.5, 10.8)}));
        },
        false);

    // Skinned push buttons: settings, help, query; normal and hot looks.
    auto settings = [](bool hot) {
        return [hot](QPainter &p) {
            ButtonFace(p, 71, 25, hot);
            Gear(p, QPointF(13, 12.5), 6.2,
                 hot ? QColor(0x2F, 0x7E, 0xC2) : QColor(0x4F, 0x8D, 0xC0));
        };
    };
    auto help = [](bool hot) {
        return [hot](QPainter &p) {
            ButtonFace(p, 71, 25, hot);
            p.setPen(Qt::NoPen);
            p.setBrush(hot ? QColor(0x2F, 0x7E, 0xC2) : QColor(0x4F, 0x8D, 0xC0));
            p.drawEllipse(QPointF(13, 12.5), 6.5, 6.5);
            p.setPen(Qt::white);
            p.setFont(Latin(11, true));
            p.drawText(QRectF(6.5, 6, 13, 13), Qt::AlignCenter, QStringLiteral("?"));
        };
    };
    Bitmap(154, 71, 25, settings(false));
    Bitmap(157, 71, 25, settings(true));
    Bitmap(156, 71, 25, help(false));
    Bitmap(155, 71, 25, help(true));
    // Plain faces with no symbol, one normal and one hot.
    Bitmap(198, 71, 25, [](QPainter &p) { ButtonFace(p, 71, 25, false); });
    Bitmap(197, 71, 25, [](QPainter &p) { ButtonFace(p, 71, 25, true); });

    // "Updating" notice with a progress bar.
    Bitmap(180, 100, 35, [](QPainter &p) {
        QPainterPath box;
        box.addRoundedRect(QRectF(0.5, 0.5, 99, 34), 4, 4);
        QLinearGradient g(0, 0, 0, 35);
        g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        g.setColorAt(1, QColor(0xDC, 0xED, 0xF9));
        // The bitmap is filled with kSurface first, so the area outside the rounded box shows the
        // surface colour.
        p.fillRect(0, 0, 100, 35, kSurface);
        p.setPen(QPen(QColor(0x6E, 0xA5, 0xD2), 1));
        p.setBrush(g);
        p.drawPath(box);
        p.setFont(Cjk(12, true));
        p.setPen(kInk);
        p.drawText(QRect(0, 2, 100, 18), Qt::AlignCenter, QStringLiteral("信息更新中"));
        const QRectF bar(10.5, 22.5, 79, 7);
        p.setPen(QPen(QColor(0x8E, 0xB7, 0xD7), 1));
        p.setBrush(Qt::white);
        p.drawRect(bar);
        p.setPen(Qt::NoPen);
        // Eight blocks 6 pixels apart with alpha rising from 120 to 120 + 7 * 16 = 232, so the bar
        // darkens toward its right end.
        for (int i = 0; i < 8; ++i) {
            p.setBrush(QColor(0x3A, 0x8C, 0xCB, 120 + i * 16));
            p.drawRect(QRectF(12 + i * 6, 24, 5, 5));
        }
    });

    // Float window background with the two labels.
    Bitmap(204, 107, 44, [](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        VGradient(p, QRectF(0, 0, 107, 44), QColor(0xF3, 0xFA, 0xFF), QColor(0xC8, 0xE3, 0xF6));
        // The frame is drawn without antialiasing like the other frames; it is switched back on
        // for the labels and the divider.
        Ring(p, QRect(0, 0, 107, 44), QColor(0x3A, 0x8C, 0xCB));
        Pixels(p, 1, 1, 105, 1, QColor(255, 255, 255, 200));
        Pixels(p, 4, 21, 99, 1, QColor(0xA9, 0xCF, 0xEA));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setFont(Latin(11, true));
        p.setPen(kInk);
        p.drawText(QRect(3, 2, 24, 19), Qt::AlignCenter, QStringLiteral("IP"));
        p.drawText(QRect(3, 22, 24, 19), Qt::AlignCenter, QStringLiteral("PV"));
        p.setPen(QColor(0xA9, 0xCF, 0xEA));
        // A vertical divider separates the label column from the values.
        p.drawLine(27, 5, 27, 39);
    });

    // Popup title: logo, bar fill, close box.
    Bitmap(
        205, 15, 17, [](QPainter &p) { Globe(p, QRectF(0, 1, 15, 15), false); }, false);
    // A 1x24 title-bar fill column with a border line in its bottom row.
    Bitmap(206, 1, 24, [](QPainter &p) {
        VGradient(p, QRectF(0, 0, 1, 23), QColor(0xF8, 0xFC, 0xFF), QColor(0xD0, 0xE6, 0xF5));
        p.fillRect(0, 23, 1, 1, kBorder);
    });
    // The popup's close box, with rounded corners on a transparent background.
    Bitmap(
        210, 15, 15,
        [](QPainter &p) {
            p.setPen(QPen(QColor(0x7F, 0xB3, 0xDB), 1));
            p.setBrush(QColor(0xF2, 0xF8, 0xFD));
            p.drawRoundedRect(QRectF(0.5, 0.5, 14, 14), 3, 3);
            p.setPen(QPen(QColor(0x33, 0x66, 0x99), 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4.5, 4.5), QPointF(10.5, 10.5));
            p.drawLine(QPointF(10.5, 4.5), QPointF(4.5, 10.5));
        },
        false);

    // Settings page header (left, fill, right) and its two button looks.
    Bitmap(168, 1, 48, [](QPainter &p) {
        VGradient(p, QRectF(0, 0, 1, 47), QColor(0x6F, 0xB8, 0xEA), QColor(0x33, 0x86, 0xC8));
        p.fillRect(0, 47, 1, 1, QColor(0x2A, 0x6C, 0xA5));
    });
    // The left end of the settings header carries a gear and the title, drawn twice with a shadow
    // like the window title.
    Bitmap(166, 158, 48, [](QPainter &p) {
        VGradient(p, QRectF(0, 0, 158, 47), QColor(0x6F, 0xB8, 0xEA), QColor(0x33, 0x86, 0xC8));
        p.fillRect(0, 47, 158, 1, QColor(0x2A, 0x6C, 0xA5));
        Gear(p, QPointF(25, 24), 12, QColor(255, 255, 255, 235));
        p.setFont(Cjk(18, true));
        p.setPen(QColor(0x1A, 0x4F, 0x80, 140));
        p.drawText(QRect(47, 1, 110, 48), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Zorbel设置"));
        p.setPen(Qt::white);
        p.drawText(QRect(46, 0, 110, 48), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Zorbel设置"));
    });
    // The right end is the same gradient with translucent white circles, clipped at the edges.
    Bitmap(169, 121, 48, [](QPainter &p) {
        VGradient(p, QRectF(0, 0, 121, 47), QColor(0x6F, 0xB8, 0xEA), QColor(0x33, 0x86, 0xC8));
        p.fillRect(0, 47, 121, 1, QColor(0x2A, 0x6C, 0xA5));
        p.setPen(Qt::NoPen);
        for (auto [x, y, r, a] :
             {std::tuple{95.0, 10.0, 30.0, 45}, {60.0, 50.0, 22.0, 35}, {118.0, 44.0, 16.0, 40}}) {
            p.setBrush(QColor(255, 255, 255, a));
            p.drawEllipse(QPointF(x, y), r, r);
        }
    });
    // The face is painted on a separate 69x22 image at one device pixel and copied in at the
    // origin.
    auto pageButton = [](bool hot) {
        return [hot](QPainter &p) {
            QImage face(69, 22, QImage::Format_ARGB32_Premultiplied);
            face.fill(QColor(0xD5, 0xE8, 0xF3));
            QPainter fp(&face);
            ButtonFace(fp, 69, 22, hot);
            fp.end();
            p.drawImage(0, 0, face);
        };
    };
    Bitmap(173, 69, 22, pageButton(true));
    Bitmap(174, 69, 22, pageButton(false));

    // Trends bullets, one per site colour.
    const QColor bullets[5] = {QColor(0x46, 0x84, 0xee), QColor(0xdc, 0x39, 0x12),
                               QColor(0xff, 0x99, 0x00), QColor(0x00, 0x80, 0x00),
                               QColor(0x49, 0x42, 0xcc)};
    // Bullet ids run from 215 to 219, one per colour in order.
    for (int i = 0; i < 5; ++i) {
        // The lambda captures i by reference; Bitmap runs it before the loop moves on, so each
        // bullet gets its own colour.
        Bitmap(
            215 + i, 11, 11,
            [&](QPainter &p) {
                p.setPen(QPen(bullets[i].darker(130), 1));
                p.setBrush(bullets[i]);
                p.drawRoundedRect(QRectF(1.5, 1.5, 8, 8), 2, 2);
                p.setPen(QPen(QColor(255, 255, 255, 110), 1));
                p.drawLine(QPointF(3, 3.5), QPointF(7.5, 3.5));
            },
            false);
    }

    // Icons: the program, and the three sidebar folders. The folder icons keep their
    // picture in the top 28 rows, as a 30-pixel header shows them from its second row.
    Icon(128, [](QPainter &p, double) {
        // The program icon: a rounded tile with a top-to-bottom gradient, the globe, and a white
        // magnifier over its lower right.
        QLinearGradient g(0, 0, 0, 32);
        g.setColorAt(0, QColor(0x6F, 0xB8, 0xEA));
        g.setColorAt(1, QColor(0x22, 0x6C, 0xB0));
        p.setPen(QPen(QColor(0x1A, 0x58, 0x94), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
        Globe(p, QRectF(4, 4, 20, 20), true);
        Magnifier(p, QPointF(20.5, 19.5), 4.6, Qt::white);
    });
    Icon(150, [](QPainter &p, double) {
        p.setPen(Qt::NoPen);
        const QColor bars[3] = {QColor(0x4F, 0xA3, 0xE0), QColor(0x2F, 0x7E, 0xC2),
                                QColor(0x1E, 0x5E, 0x9C)};
        // Three bars 7 units apart with heights 9, 15 and 21, all standing on the line at y = 26.
        const double hs[3] = {9, 15, 21};
        for (int i = 0; i < 3; ++i) {
            p.setBrush(bars[i]);
            p.drawRoundedRect(QRectF(4 + i * 7, 26 - hs[i], 5.5, hs[i]), 1, 1);
        }
        p.setPen(QPen(QColor(0x1E, 0x53, 0x7B), 1.2));
        p.drawLine(QPointF(2.5, 26.5), QPointF(26, 26.5));
        Magnifier(p, QPointF(20, 11), 5.5, kOrange);
    });
    Icon(201, [](QPainter &p, double) {
        QPainterPath star;
        const QPointF c(15, 14);
        // Ten points, 36 degrees apart, starting straight up and alternating between 12.5 and 5.6
        // units from the centre, make a five-pointed star; the first point moves the pen and the
        // rest draw lines.
        for (int i = 0; i < 10; ++i) {
            const double a = -M_PI / 2 + i * M_PI / 5;
            const double r = i % 2 ? 5.6 : 12.5;
            const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        QLinearGradient g(0, 2, 0, 26);
        g.setColorAt(0, QColor(0xFF, 0xD8, 0x5A));
        g.setColorAt(1, QColor(0xF5, 0x92, 0x1B));
        p.setPen(QPen(QColor(0xC8, 0x6E, 0x0A), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(g);
        p.drawPath(star);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 120));
        p.drawEllipse(QPointF(12.5, 10.5), 2.4, 2.0);
    });
    Icon(153, [](QPainter &p, double) {
        Gear(p, QPointF(11, 11), 8.5, QColor(0x3A, 0x86, 0xC6));
        p.save();
        // The wrench is drawn in a frame moved and turned 45 degrees, so its handle and head can
        // be laid out along a straight axis.
        p.translate(19, 18);
        p.rotate(45);
        p.setPen(QPen(QColor(0x5A, 0x63, 0x6E), 1));
        QLinearGradient g(-3, 0, 3, 0);
        g.setColorAt(0, QColor(0xD8, 0xDE, 0xE5));
        g.setColorAt(1, QColor(0x8C, 0x96, 0xA2));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(-2.4, -4, 4.8, 16), 2, 2);
        p.drawEllipse(QPointF(0, -5.5), 4.6, 4.6);
        // A rectangle in the surface colour cuts the jaw's opening out of the head.
        p.setBrush(QColor(0xF6, 0xF6, 0xF5));
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(-1.6, -11, 3.2, 6));
        p.restore();
    });
}

} // namespace

int main(int argc, char **argv) {
    // The application object is created before any QImage or font is used, because painting text
    // needs a running Qt application.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        // Without a resources directory nothing is drawn and the exit code is 2.
        std::fprintf(stderr, "usage: genart RESOURCES_DIR [PACKAGING_ICONS_DIR]\n");
        return 2;
    }
    g_res = QString::fromLocal8Bit(argv[1]);
    g_pkg = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    DrawAll();
    // Exits with 1 when any file could not be written, otherwise 0.
    return g_failures ? 1 : 0;
}
