#include "sitestats/gui/AnalyticsSettingsPage.h"

#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "core/WorkerThreads.h"
#include "sitestats/AnalyticsFetch.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SettingsHtmlDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace norvex {
namespace {

const char *KindHint(AnalyticsKind k) {
    switch (k) {
    case AnalyticsKind::Tavo:
        return "使用“TAVO绑定”中的webid和密码";
    case AnalyticsKind::Plausible:
        return "网站ID为站点域名，令牌为Stats API密钥";
    case AnalyticsKind::Umami:
        return "网站ID为Website ID，令牌为API密钥或“用户名:密码”";
    case AnalyticsKind::Matomo:
        return "地址为Matomo服务器，网站ID为idSite，令牌为token_auth";
    case AnalyticsKind::Tongji:
        return "网站ID为site_id，令牌为access_token";
    }
    return "";
}

} // namespace

AnalyticsSettingsPage::AnalyticsSettingsPage(QWidget *parent) : QWidget(parent), m_post(this) {
    setObjectName(QStringLiteral("AnalyticsSettingsPage"));
    // One short form that scrolls when it must: the settings dialog's page is small.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    auto *form = new QFormLayout(inner);
    form->setContentsMargins(4, 2, 4, 2);
    form->setVerticalSpacing(3);
    m_kind = new QComboBox(inner);
    m_kind->setObjectName(QStringLiteral("AnalyticsKind"));
    for (AnalyticsKind k : kAnalyticsKinds)
        m_kind->addItem(AnsiToQString(AnalyticsKindTitle(k)),
                        QString::fromLatin1(AnalyticsKindName(k)));
    m_url = new QLineEdit(inner);
    m_url->setObjectName(QStringLiteral("AnalyticsUrl"));
    m_siteId = new QLineEdit(inner);
    m_siteId->setObjectName(QStringLiteral("AnalyticsSiteId"));
    m_token = new QLineEdit(inner);
    m_token->setObjectName(QStringLiteral("AnalyticsToken"));
    m_token->setEchoMode(QLineEdit::Password);
    m_hint = new QLabel(inner);
    m_hint->setWordWrap(true);
    form->addRow(AnsiToQString("浮动窗口统计："), m_kind);
    form->addRow(AnsiToQString("地址："), m_url);
    form->addRow(AnsiToQString("网站ID："), m_siteId);
    form->addRow(AnsiToQString("令牌："), m_token);
    form->addRow(m_hint);
    auto *testRow = new QHBoxLayout;
    m_test = new QPushButton(AnsiToQString("测试连接"), inner);
    m_test->setObjectName(QStringLiteral("AnalyticsTest"));
    m_result = new QLabel(inner);
    m_result->setObjectName(QStringLiteral("AnalyticsTestResult"));
    m_result->setWordWrap(true);
    testRow->addWidget(m_test);
    testRow->addWidget(m_result, 1);
    form->addRow(testRow);
    m_crux = new QLineEdit(inner);
    m_crux->setObjectName(QStringLiteral("CruxKey"));
    m_crux->setEchoMode(QLineEdit::Password);
    m_crux->setPlaceholderText(AnsiToQString("Chrome UX Report 的 API 密钥"));
    form->addRow(AnsiToQString("网站速度密钥："), m_crux);
    scroll->setWidget(inner);
    outer->addWidget(scroll);

    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] { ShowKindHints(); });
    connect(m_test, &QPushButton::clicked, this, &AnalyticsSettingsPage::OnTest);
    ShowKindHints();
}

AnalyticsSettingsPage::~AnalyticsSettingsPage() {
    m_post.Detach();
}

void AnalyticsSettingsPage::ShowKindHints() {
    const auto kind = ParseAnalyticsKind(m_kind->currentData().toString().toStdString())
                          .value_or(AnalyticsKind::Tavo);
    m_hint->setText(AnsiToQString(KindHint(kind)));
    const bool own = kind != AnalyticsKind::Tavo;
    m_url->setEnabled(own);
    m_siteId->setEnabled(own);
    m_token->setEnabled(own);
}

void AnalyticsSettingsPage::Load(const AnalyticsConfig &cfg, const std::string &cruxKey) {
    m_loaded = cfg;
    m_kind->setCurrentIndex(m_kind->findData(QString::fromLatin1(AnalyticsKindName(cfg.kind))));
    m_url->setText(AnsiToQString(cfg.url));
    m_siteId->setText(AnsiToQString(cfg.siteId));
    m_token->setText(AnsiToQString(cfg.token));
    m_crux->setText(AnsiToQString(cruxKey));
    ShowKindHints();
}

AnalyticsConfig AnalyticsSettingsPage::Collect(const AnalyticsConfig &base) const {
    AnalyticsConfig cfg = base;
    cfg.kind = ParseAnalyticsKind(m_kind->currentData().toString().toStdString())
                   .value_or(AnalyticsKind::Tavo);
    cfg.url = QStringToAnsi(m_url->text().trimmed());
    cfg.siteId = QStringToAnsi(m_siteId->text().trimmed());
    cfg.token = QStringToAnsi(m_token->text());
    return cfg;
}

std::string AnalyticsSettingsPage::CruxKey() const {
    return QStringToAnsi(m_crux->text().trimmed());
}

QString AnalyticsSettingsPage::TestResult() const {
    return m_result->text();
}

void AnalyticsSettingsPage::OnTest() {
    if (m_testing)
        return;
    const AnalyticsConfig cfg = Collect(m_loaded);
    if (!AnalyticsConfigured(cfg)) {
        AnalyticsFigures none;
        none.state = AnalyticsState::NotConfigured;
        m_result->setText(AnsiToQString(AnalyticsStateText(none)));
        emit TestFinished();
        return;
    }
    m_testing = true;
    m_test->setEnabled(false);
    m_result->setText(AnsiToQString("正在连接..."));
    UiPost::Sender post = m_post.MakeSender();
    const bool started =
        WorkerThreads::Instance().Start("analytics-test", [post, cfg, this](std::stop_token stop) {
            const AnalyticsFigures f = MakeAnalyticsSource(cfg)->Fetch(stop);
            post([this, f] {
                std::string text = AnalyticsStateText(f);
                if (f.state == AnalyticsState::Ok) {
                    auto n = [](const std::optional<int64_t> &v) {
                        return v ? std::to_string(*v) : std::string("--");
                    };
                    text += "：今日访客 " + n(f.visitorsToday) + "，浏览量 " + n(f.pageviewsToday) +
                            "，在线 " + n(f.visitorsNow);
                }
                m_result->setText(AnsiToQString(text));
                m_testing = false;
                m_test->setEnabled(true);
                emit TestFinished();
            });
        });
    if (!started) {
        m_testing = false;
        m_test->setEnabled(true);
    }
}

void AddAnalyticsSettingsPage(CSettingsHtmlDialog &dlg, const CInitFile &ini,
                              std::function<void()> applied) {
    auto *page = new AnalyticsSettingsPage;
    const AnalyticsConfig before = ReadAnalyticsConfig(ini);
    const std::string cruxBefore = ReadTextSetting(ini, Setting::CruxKey);
    page->Load(before, cruxBefore);
    // Nothing on this page can be refused; it is stored once every page has passed.
    dlg.AddPage("统计来源", page, nullptr,
                [page, ini, before, cruxBefore, applied = std::move(applied)](std::string &error) {
                    const AnalyticsConfig cfg = page->Collect(ReadAnalyticsConfig(ini));
                    const bool changed = cfg.kind != before.kind || cfg.url != before.url ||
                                         cfg.siteId != before.siteId || cfg.token != before.token;
                    const std::string crux = page->CruxKey();
                    bool ok = true;
                    if (changed) {
                        ok = WriteAnalyticsConfig(ini, cfg);
                        // Figures of the old source are not this one's.
                        if (ok)
                            ResetAnalyticsCounters(ini);
                    }
                    if (ok && crux != cruxBefore)
                        ok = crux.empty() ? RemoveSetting(ini, Setting::CruxKey)
                                          : WriteSetting(ini, Setting::CruxKey, crux);
                    if (!ok) {
                        error = "统计来源设置无法保存。";
                        return false;
                    }
                    if (changed && applied)
                        applied();
                    return true;
                },
                "统计");
}

} // namespace norvex
