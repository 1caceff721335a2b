#pragma once
// A balloon-shaped tip: windows are registered with a text (and optionally an icon); once
// the pointer has rested on one for the show delay, a balloon with the text appears with
// its pointer tip at the cursor. The owner relays mouse events to it (registered windows
// are relayed automatically).
#include <QHash>
#include <QIcon>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace norvex {

class CXInfoTip : public QWidget {
    Q_OBJECT
public:
    struct TipToolInfo {
        QString text;
        QIcon icon;
    };

    static constexpr int kShowTimer = 100;
    static constexpr int kWatchTimer = 101;

    explicit CXInfoTip(QWidget *owner = nullptr);

    void AddTool(QWidget *window, const QString &text, const QIcon &icon = {});
    // Code page 936 text.
    void AddTool(QWidget *window, const std::string &text, const QIcon &icon = {});
    void RemoveTool(QWidget *window);
    // Every mouse event the owner sees; `target` is the window it was meant for.
    void RelayEvent(QWidget *target, QEvent *event);
    void SetIcon(const QIcon &icon);
    // Shows `text` after the delay with the pointer at `anchor` (the cursor by default).
    void Show(const QString &text);
    void Show(const QString &text, const QPoint &anchor);
    void HideTip();

    void SetShowDelay(int ms) { m_showDelay = ms; }
    void SetTipFont(const QFont &font) { m_font = font; }
    QFont TipFont() const { return m_font; }
    QPoint Anchor() const { return m_anchor; }
    QString Text() const { return m_text; }
    // 100 while the show is pending, 101 while shown, 0 when idle.
    int TimerId() const { return m_timerId; }

    // Body size W × H of the balloon for a text (the window is W × (H + 25)).
    static QSize BodySize(const QString &text, const QFont &font, int iconWidth = 0,
                          int iconHeight = 0);
    static QPainterPath Shape(const QSize &body);

    // Replaces how the cursor and the window under it are found (tests).
    void SetCursorSource(std::function<QPoint()> cursor) { m_cursor = std::move(cursor); }
    void SetWindowFinder(std::function<QWidget *(const QPoint &)> finder) {
        m_windowAt = std::move(finder);
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnShowTimer();
    void OnWatchTimer();
    void StopTimer();
    QPoint CursorPos() const;
    QWidget *WindowAt(const QPoint &pos) const;

    int m_showDelay = 500;
    QPoint m_anchor;
    QString m_text;
    int m_timerId = 0;
    QIcon m_icon;
    int m_iconWidth = 0;
    int m_iconHeight = 0;
    QFont m_font;
    QHash<QWidget *, TipToolInfo> m_tools;
    QTimer m_showTimer;
    QTimer m_watchTimer;
    QSize m_body;
    std::function<QPoint()> m_cursor;
    std::function<QWidget *(const QPoint &)> m_windowAt;
};

} // namespace norvex
