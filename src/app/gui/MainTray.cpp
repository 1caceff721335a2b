#include "app/gui/MainTray.h"

#include "ui/gui/QtText.h"

#include <QSystemTrayIcon>

namespace norvex {

static QString WelcomeTip() {
    return AnsiToQString("欢迎使用Zorbel，双击左键切换窗口！");
}

MainTray *MainTray::Create(const QIcon &icon, QObject *parent) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return new MainTray(icon, parent);
}

MainTray::MainTray(const QIcon &icon, QObject *parent)
    : QObject(parent), m_icon(new QSystemTrayIcon(icon, this)) {
    m_icon->setToolTip(WelcomeTip());
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    emit DoubleClicked();
            });
    m_icon->show();
}

void MainTray::SetHealthTip(const QString &tip) {
    QString text = WelcomeTip();
    if (!tip.isEmpty())
        text += QLatin1Char('\n') + tip;
    m_icon->setToolTip(text);
}

QString MainTray::ToolTip() const {
    return m_icon->toolTip();
}

void MainTray::Hide() {
    m_icon->hide();
}

} // namespace norvex
