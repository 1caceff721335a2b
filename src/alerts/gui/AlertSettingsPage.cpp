#include "alerts/gui/AlertSettingsPage.h"

#include "alerts/AlertConfig.h"
#include "core/WorkerThreads.h"
#include "platform/Logger.h"
#include "ui/gui/QtText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <ctime>
#include <memory>

namespace norvex {
namespace {

QString T(const std::string &cp936) {
    return AnsiToQString(cp936);
}

std::string EventsText(const AlertChannel &c) {
    std::string out;
    for (AlertEvent e :
         {AlertEvent::SiteDown, AlertEvent::SiteUp, AlertEvent::Certificate, AlertEvent::Domain,
          AlertEvent::ServerLoss, AlertEvent::SeoChange, AlertEvent::Webmaster, AlertEvent::Rank})
        if (c.Takes(e)) {
            if (!out.empty())
                out += ',';
            out += AlertEventName(e);
        }
    return out;
}

} // namespace

AlertSettingsPage::AlertSettingsPage(std::string iniPath, QWidget *parent)
    : QWidget(parent), m_ini(std::move(iniPath)) {
    setObjectName(QStringLiteral("alertpage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    m_table = new QTableWidget(0, ColCount, this);
    m_table->setObjectName(QStringLiteral("alertchannels"));
    m_table->setHorizontalHeaderLabels({T("渠道"), T("发送到"), T("事件"), T("测试结果")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    v->addWidget(m_table, 1);
    auto *row = new QHBoxLayout;
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("alertnote"));
    m_note->setWordWrap(true);
    row->addWidget(m_note, 1);
    m_test = new QPushButton(T("发送测试消息"), this);
    m_test->setObjectName(QStringLiteral("alerttest"));
    row->addWidget(m_test);
    v->addLayout(row);
    connect(m_test, &QPushButton::clicked, this, &AlertSettingsPage::SendTest);
    Reload();
}

void AlertSettingsPage::Reload() {
    AlertChannels read = ReadAlertChannels(m_ini);
    m_table->setRowCount(0);
    for (const auto &c : read.channels) {
        int r = m_table->rowCount();
        m_table->insertRow(r);
        m_table->setItem(r, ColName, new QTableWidgetItem(T(c->name)));
        m_table->setItem(r, ColWhere, new QTableWidgetItem(T(c->Where())));
        m_table->setItem(r, ColEvents, new QTableWidgetItem(T(EventsText(*c))));
        m_table->setItem(r, ColResult, new QTableWidgetItem());
    }
    std::string note =
        read.channels.empty()
            ? "没有告警渠道：在设置文件的 [ALERT] 和 [ALERT_n] 中添加网络钩子或邮件。"
            : "告警渠道写在设置文件的 [ALERT_n] 中。";
    for (const std::string &p : read.problems)
        note += "\n未使用 " + p;
    m_note->setText(T(note));
    m_test->setEnabled(!read.channels.empty());
}

void AlertSettingsPage::SendTest() {
    m_test->setEnabled(false);
    for (int r = 0; r < m_table->rowCount(); ++r)
        m_table->item(r, ColResult)->setText(T("正在发送..."));
    UiPost::Sender post = m_post.MakeSender();
    std::string ini = m_ini;
    // The worker dereferences nothing of the page: its results come back through `post`,
    // which drops them when the page is gone.
    bool started =
        WorkerThreads::Instance().Start("alert test", [this, post, ini](std::stop_token stop) {
            AlertChannels read = ReadAlertChannels(ini);
            AlertMessage m = TestAlertMessage(static_cast<int64_t>(std::time(nullptr)));
            std::vector<std::pair<std::string, AlertSendResult>> results;
            for (const auto &c : read.channels) {
                AlertSendResult r = c->Send(m, stop);
                if (!r.ok)
                    LogWarning("alerts", "test message through " + c->name + " failed: " + r.error);
                results.emplace_back(c->name, r);
            }
            post([this, results] {
                for (int row = 0; row < m_table->rowCount(); ++row) {
                    std::string name = QStringToAnsi(m_table->item(row, ColName)->text());
                    for (const auto &[channel, r] : results)
                        if (channel == name)
                            m_table->item(row, ColResult)
                                ->setText(T(r.ok ? std::string("已发送") : "发送失败：" + r.error));
                }
                m_test->setEnabled(true);
                emit TestFinished();
            });
        });
    if (!started)
        m_test->setEnabled(true);
}

} // namespace norvex
