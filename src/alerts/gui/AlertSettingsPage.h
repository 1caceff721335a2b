#pragma once
// The settings dialog's page of alert channels: the channels of [ALERT_n] (kind, where
// they send, which events) and the sections that cannot make one, with "发送测试消息",
// which sends the test message through every channel on a worker and shows each
// channel's answer.  Channels are written in the settings file (see the README).
#include "ui/gui/UiPost.h"

#include <QWidget>
#include <string>

class QLabel;
class QPushButton;
class QTableWidget;

namespace norvex {

class AlertSettingsPage : public QWidget {
    Q_OBJECT
public:
    enum Column { ColName, ColWhere, ColEvents, ColResult, ColCount };

    explicit AlertSettingsPage(std::string iniPath, QWidget *parent = nullptr);

    void Reload();
    // Sends the test message; the results arrive in the table's last column.
    void SendTest();

    QTableWidget *Channels() const { return m_table; }
    QPushButton *TestButton() const { return m_test; }
    QLabel *Note() const { return m_note; }

signals:
    void TestFinished();

private:
    std::string m_ini;
    QTableWidget *m_table = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_note = nullptr;
    UiPost m_post{this};
};

} // namespace norvex
