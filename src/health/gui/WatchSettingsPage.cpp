/*
 * Builds the site-watch settings page and moves a WatchConfig into and out of it. Load fills the
 * spin boxes, text fields and site table, and Collect reads them back onto a copy of a config.
 * Collect checks each address, the trusted-certificate file, each manual expiry date and the site
 * count before it replaces the caller's config. Each table row keeps the address, keyword,
 * expiry-only box and expiry date as items, and the interval and keyword rule as cell widgets.
 * Load and Collect therefore reach a cell by its Column index and a static_cast to the widget type
 * that AddRow put there.
 */
#include "health/gui/WatchSettingsPage.h"

#include "platform/Text.h"
#include "ui/gui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace norvex {
namespace {

// Converts the page's code page 936 labels the same way as the rest of the program text.
QString T(const char *cp936) {
    return AnsiToQString(cp936);
}

} // namespace

WatchSettingsPage::WatchSettingsPage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("watchpage"));
    // The settings box is short: the numbers share one row, the switch sits by the
    // buttons below the list.
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    m_minutes = new QSpinBox(this);
    m_minutes->setObjectName(QStringLiteral("watchminutes"));
    // From 1 minute up to a day (24 * 60 = 1440); each row's own interval uses the same range.
    m_minutes->setRange(1, 24 * 60);
    m_failures = new QSpinBox(this);
    m_failures->setObjectName(QStringLiteral("watchfailures"));
    m_failures->setRange(1, 20);
    m_thresholds = new QLineEdit(this);
    m_thresholds->setObjectName(QStringLiteral("watchdays"));
    // All three inputs share the fixed 20-pixel height that keeps the settings box short.
    for (QWidget *w : {static_cast<QWidget *>(m_minutes), static_cast<QWidget *>(m_failures),
                       static_cast<QWidget *>(m_thresholds)})
        w->setFixedHeight(20);
    m_minutes->setFixedWidth(56);
    m_failures->setFixedWidth(44);
    row->addWidget(new QLabel(T("间隔（分钟）"), this));
    row->addWidget(m_minutes);
    row->addWidget(new QLabel(T("连续失败"), this));
    row->addWidget(m_failures);
    row->addWidget(new QLabel(T("到期提醒（天）"), this));
    row->addWidget(m_thresholds, 1);
    // Checks under way at once; a pass also has a time limit, stated beside it.
    m_parallel = new QSpinBox(this);
    m_parallel->setObjectName(QStringLiteral("watchparallel"));
    // The upper bound comes from kMaxParallelChecks.
    m_parallel->setRange(1, kMaxParallelChecks);
    m_parallel->setFixedHeight(20);
    m_parallel->setFixedWidth(50);
    // The numbers are taken from a default WatchConfig's passSeconds and from
    // kMaxWatchedUserSites, so the tooltip follows any change to them.
    m_parallel->setToolTip(
        AnsiToQString(Format("同时检查的网站数（每个主机最多 2 个）；每轮检查最长 %d 秒，"
                             "最多可监控 %d 个网站",
                             WatchConfig{}.passSeconds, kMaxWatchedUserSites)));
    row->addWidget(new QLabel(T("同时检查"), this));
    row->addWidget(m_parallel);
    v->addLayout(row);
    auto *caRow = new QHBoxLayout;
    caRow->setSpacing(4);
    m_caFile = new QLineEdit(this);
    m_caFile->setObjectName(QStringLiteral("watchcafile"));
    m_caFile->setFixedHeight(20);
    m_caFile->setPlaceholderText(T("留空则使用系统的证书"));
    m_browseCa = new QPushButton(T("浏览..."), this);
    m_browseCa->setObjectName(QStringLiteral("watchcabrowse"));
    m_browseCa->setFixedHeight(20);
    caRow->addWidget(new QLabel(T("信任的证书文件（PEM）"), this));
    caRow->addWidget(m_caFile, 1);
    caRow->addWidget(m_browseCa);
    v->addLayout(caRow);
    connect(m_browseCa, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, T("选择信任的证书文件"), m_caFile->text(),
                                         T("证书文件 (*.pem *.crt);;所有文件 (*)"));
        // A cancelled file dialog returns an empty string, which keeps the current path.
        if (!file.isEmpty())
            m_caFile->setText(file);
    });
    m_seoSites = new QCheckBox(T("同时监控 SEO 网站"), this);
    m_seoSites->setObjectName(QStringLiteral("watchseo"));

    // Column count and order come from the Column enum; the header labels below must stay in that
    // same order.
    m_sites = new QTableWidget(0, ColCount, this);
    m_sites->setObjectName(QStringLiteral("watchsites"));
    m_sites->setHorizontalHeaderLabels(
        {T("网址"), T("间隔（分钟）"), T("关键字"), T("关键字规则"), T("只检查到期"),
         T("域名到期日")});
    m_sites->verticalHeader()->hide();
    m_sites->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_sites->horizontalHeader()->setSectionResizeMode(ColUrl, QHeaderView::Stretch);
    // Every column after the address fits its contents, and the address column takes the rest of
    // the width.
    for (int c = ColMinutes; c < ColCount; ++c)
        m_sites->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    v->addWidget(m_sites, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_seoSites);
    buttons->addStretch(1);
    m_add = new QPushButton(T("添加网站"), this);
    m_remove = new QPushButton(T("删除"), this);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    v->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, [this] { AddRow(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    // Loading a default config gives every control its default value before any real Load.
    Load(WatchConfig{});
}

void WatchSettingsPage::AddRow(const QString &url) {
    // A new row always goes at the end; Load relies on this to find it at rowCount() - 1.
    int r = m_sites->rowCount();
    m_sites->insertRow(r);
    m_sites->setItem(r, ColUrl, new QTableWidgetItem(url));
    auto *minutes = new QSpinBox(m_sites);
    minutes->setRange(1, 24 * 60);
    // A new row starts with the page's current global interval.
    minutes->setValue(m_minutes->value());
    m_sites->setCellWidget(r, ColMinutes, minutes);
    m_sites->setItem(r, ColKeyword, new QTableWidgetItem);
    auto *rule = new QComboBox(m_sites);
    // Index order is the mapping that Load and Collect use: 0 no rule, 1 must appear, 2 must not
    // appear.
    rule->addItems({T("不检查"), T("必须出现"), T("不得出现")});
    m_sites->setCellWidget(r, ColRule, rule);
    // A private or self-signed certificate: judged by its dates alone.
    auto *expiryOnly = new QTableWidgetItem;
    // Without ItemIsEditable, this cell is only a check box and has no text to edit.
    expiryOnly->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    expiryOnly->setCheckState(Qt::Unchecked);
    m_sites->setItem(r, ColExpiryOnly, expiryOnly);
    // For registries that publish no date: YYYY-MM-DD, used until one answers.
    auto *expires = new QTableWidgetItem;
    expires->setToolTip(T("注册局不公布到期日时填写，格式 YYYY-MM-DD"));
    m_sites->setItem(r, ColExpires, expires);
    // A row the user adds is brought into view and its address is edited at once.
    if (url.isEmpty() && isVisible()) {
        QTableWidgetItem *item = m_sites->item(r, ColUrl);
        m_sites->setCurrentItem(item);
        m_sites->scrollToItem(item);
        m_sites->setFocus(Qt::OtherFocusReason);
        m_sites->editItem(item);
    }
}

void WatchSettingsPage::RemoveSelected() {
    int r = m_sites->currentRow();
    // currentRow is -1 when there is no current row, and then nothing is removed.
    if (r >= 0)
        m_sites->removeRow(r);
}

void WatchSettingsPage::Load(const WatchConfig &cfg) {
    // Sections the watch cannot use are shown too, so saving never drops them unseen.
    auto skipped = [this](const WatchConfig &c) {
        // Duplicate and empty sections get no row; every other problem becomes a row with its
        // address.
        for (const SkippedSite &s : c.skipped)
            if (s.problem != SiteProblem::Duplicate && s.problem != SiteProblem::Empty)
                AddRow(AnsiToQString(s.url));
    };
    m_seoSites->setChecked(cfg.seoSites);
    m_minutes->setValue(cfg.httpMinutes);
    m_failures->setValue(cfg.failuresBeforeDown);
    m_thresholds->setText(QString::fromStdString(ThresholdsText(cfg.thresholds)));
    // A path: the file system's bytes, not program text.
    m_caFile->setText(QString::fromStdString(cfg.caFile));
    m_parallel->setValue(cfg.parallel);
    // The rows are cleared first so that a second Load replaces the list instead of appending to
    // it.
    m_sites->setRowCount(0);
    for (const auto &s : cfg.userSites) {
        AddRow(AnsiToQString(s.url));
        // AddRow appends, so the row just made is the last one.
        int r = m_sites->rowCount() - 1;
        static_cast<QSpinBox *>(m_sites->cellWidget(r, ColMinutes))->setValue(s.httpMinutes);
        m_sites->item(r, ColKeyword)->setText(AnsiToQString(s.keyword));
        // Maps the rule to a combo index: MustAppear 1, MustNotAppear 2, anything else 0.
        static_cast<QComboBox *>(m_sites->cellWidget(r, ColRule))
            ->setCurrentIndex(s.rule == KeywordRule::MustAppear      ? 1
                              : s.rule == KeywordRule::MustNotAppear ? 2
                                                                     : 0);
        m_sites->item(r, ColExpiryOnly)->setCheckState(s.expiryOnly ? Qt::Checked : Qt::Unchecked);
        if (s.manualExpires)
            m_sites->item(r, ColExpires)->setText(QString::fromStdString(s.manualExpires->Iso()));
    }
    // Skipped sections come after the user sites, so Collect gives them later slots and passes
    // them through CheckWatchedUrl again.
    skipped(cfg);
}

bool WatchSettingsPage::Collect(WatchConfig &cfg, std::string &error) const {
    // Works on a copy so that cfg stays unchanged after any error return.
    WatchConfig out = cfg;
    out.seoSites = m_seoSites->isChecked();
    out.httpMinutes = m_minutes->value();
    out.failuresBeforeDown = m_failures->value();
    // Unlike the other fields, the threshold text is parsed here without any error return.
    out.thresholds = ParseThresholds(QStringToAnsi(m_thresholds->text()));
    const QString caFile = m_caFile->text().trimmed();
    // An empty path means the system's certificates. A path that is given, once trimmed of spaces,
    // must be readable now, or the collect stops.
    if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable()) {
        error = "无法读取信任的证书文件：" + QStringToAnsi(caFile);
        return false;
    }
    out.caFile = caFile.toStdString();
    out.parallel = m_parallel->value();
    out.userSites.clear();
    for (int r = 0; r < m_sites->rowCount(); ++r) {
        std::string url = QStringToAnsi(m_sites->item(r, ColUrl)->text());
        // A row whose address is blank or only spaces is skipped without an error, but it still
        // uses up its slot number.
        if (Trim(url).empty())
            continue; // an empty row is no site
        WatchedSite site;
        if (SiteProblem problem = CheckWatchedUrl(url, site); problem != SiteProblem::None) {
            error = "无法监控这个网址：" + url + "（" + SiteProblemText(problem) + "）";
            return false;
        }
        // slot is the 1-based row index and counts skipped rows: with rows 0 and 2 filled and row
        // 1 blank, the slots are 1 and 3.
        site.slot = r + 1;
        site.expiryOnly = m_sites->item(r, ColExpiryOnly)->checkState() == Qt::Checked;
        std::string expires = Trim(QStringToAnsi(m_sites->item(r, ColExpires)->text()));
        if (!expires.empty()) {
            // Text that ParseIsoDate rejects stops the whole collect; an empty cell simply leaves
            // the site without a manual date.
            site.manualExpires = ParseIsoDate(expires);
            if (!site.manualExpires) {
                error = "域名到期日应写成 YYYY-MM-DD：" + expires;
                return false;
            }
        }
        site.httpMinutes = static_cast<QSpinBox *>(m_sites->cellWidget(r, ColMinutes))->value();
        site.keyword = QStringToAnsi(m_sites->item(r, ColKeyword)->text());
        int rule = static_cast<QComboBox *>(m_sites->cellWidget(r, ColRule))->currentIndex();
        // With no keyword the rule is None whatever the combo shows, so an empty keyword never
        // yields a rule.
        site.rule = site.keyword.empty() ? KeywordRule::None
                    : rule == 1          ? KeywordRule::MustAppear
                    : rule == 2          ? KeywordRule::MustNotAppear
                                         : KeywordRule::None;
        out.userSites.push_back(std::move(site));
    }
    // The cap is checked after all rows and counts only rows with an address; example: with a cap
    // of N, N + 1 filled rows fail even if blank rows sit between them.
    if (out.userSites.size() > static_cast<size_t>(kMaxWatchedUserSites)) {
        error = Format("最多可以添加 %d 个网站。", kMaxWatchedUserSites);
        return false;
    }
    // cfg is replaced only here, after every check has passed.
    cfg = std::move(out);
    return true;
}

} // namespace norvex
