#pragma once
// The main window's tray icon: the welcome tooltip with the site watch's summary under
// it, a double click that the window answers by showing or hiding itself, and the
// right-click menu a tray program has (show/hide, site watch, check now, settings,
// quit).  The window answers each menu command through a signal.
#include <QObject>
#include <QString>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace norvex {

class MainTray : public QObject {
    Q_OBJECT
public:
    // nullptr when the desktop has no tray to show it in.
    static MainTray *Create(const QIcon &icon, QObject *parent);
    ~MainTray() override;
    // The site watch's summary under the welcome text (empty: the welcome text alone).
    void SetHealthTip(const QString &tip);
    QString ToolTip() const;
    void Hide();
    QMenu *Menu() const { return m_menu; }

signals:
    void DoubleClicked();
    // The menu's commands, in its order.
    void ToggleWindowRequested();
    void SiteWatchRequested();
    void CheckNowRequested();
    void SettingsRequested();
    void QuitRequested();

private:
    explicit MainTray(const QIcon &icon, QObject *parent);
    QSystemTrayIcon *m_icon;
    QMenu *m_menu;
};

} // namespace norvex
