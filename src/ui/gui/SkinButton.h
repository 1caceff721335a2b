#pragma once
// A push button painted from numbered skin bitmaps, nine-sliced onto its rectangle, with
// looks for normal, keyboard focus, hover and pressed.
#include <QPixmap>
#include <QPushButton>
#include <QRect>

namespace norvex {

class CSkinButton : public QPushButton {
    Q_OBJECT
public:
    explicit CSkinButton(QWidget *parent = nullptr);
    CSkinButton(const QString &text, QWidget *parent = nullptr);

    // Bitmap resource ids; hot = 0 means no hover look.
    void SetBitmaps(int normal, int focus, int hot, int pressed);
    void SetCorner(int width, int height);
    // true: the edge pieces are stretched; false: tiled.
    void SetStretchEdges(bool stretch) { m_stretchEdges = stretch; }

    int CornerWidth() const { return m_cornerWidth; }
    int CornerHeight() const { return m_cornerHeight; }
    bool StretchEdges() const { return m_stretchEdges; }
    bool IsHot() const { return m_hot; }

    // The bitmap id a paint uses for the given state.
    int ChooseBitmap(bool focused, bool pressed) const;
    static int ChooseBitmap(bool focused, bool pressed, bool hot, int normal, int focus, int hotId,
                            int pressedId);
    // Nine-slices `bmp` onto `target` (corners cx × cy; edges stretched or tiled).
    static void PaintSkin(QPainter &dc, const QPixmap &bmp, const QRect &target, int cx, int cy,
                          bool stretchEdges);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void Init();

    int m_cornerWidth = 3;
    int m_cornerHeight = 3;
    int m_normalBitmap = 0;
    int m_focusBitmap = 0;
    int m_hotBitmap = 0;
    int m_pressedBitmap = 0;
    bool m_stretchEdges = true;
    bool m_hot = false;
};

} // namespace norvex
