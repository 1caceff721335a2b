#include "app/gui/MainTray.h"

#include "ui/gui/QtText.h"

#include <QMenu>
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
    : QObject(parent), m_icon(new QSystemTrayIcon(icon, this)), m_menu(new QMenu) {
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    struct Item {
        const char *text;
        void (MainTray::*signal)();
    };
    static const Item kItems[] = {
        {"显示/隐藏主窗口", &MainTray::ToggleWindowRequested},
        {"网站监控", &MainTray::SiteWatchRequested},
        {"立即检查", &MainTray::CheckNowRequested},
        {"设置", &MainTray::SettingsRequested},
        {"退出", &MainTray::QuitRequested},
    };
    for (const Item &item : kItems) {
        // Quitting stands apart from the other commands.
        if (item.signal == &MainTray::QuitRequested)
            m_menu->addSeparator();
        QAction *a = m_menu->addAction(AnsiToQString(item.text));
        auto signal = item.signal;
        // Queued: the command runs once the menu has closed, so a modal dialog it opens
        // does not start inside the menu's own event loop.
        connect(
            a, &QAction::triggered, this, [this, signal] { emit(this->*signal)(); },
            Qt::QueuedConnection);
    }
    m_icon->setContextMenu(m_menu);
    m_icon->setToolTip(WelcomeTip());
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    emit DoubleClicked();
            });
    m_icon->show();
}

// The menu has no parent widget (a tray menu belongs to no window).
MainTray::~MainTray() {
    delete m_menu;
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
