#pragma once
// The main window's tray icon: the welcome tooltip with the site watch's summary under
// it, and a double click that the window answers by showing or hiding itself.
#include <QObject>
#include <QString>

class QIcon;
class QSystemTrayIcon;

namespace norvex {

class MainTray : public QObject {
    Q_OBJECT
public:
    // nullptr when the desktop has no tray to show it in.
    static MainTray *Create(const QIcon &icon, QObject *parent);
    // The site watch's summary under the welcome text (empty: the welcome text alone).
    void SetHealthTip(const QString &tip);
    QString ToolTip() const;
    void Hide();

signals:
    void DoubleClicked();

private:
    explicit MainTray(const QIcon &icon, QObject *parent);
    QSystemTrayIcon *m_icon;
};

} // namespace norvex
