#include "ui/gui/SettingsHtmlDialog.h"

#include "core/AppSettings.h"
#include "core/SettingsWriteFailure.h"
#include "ui/ResourceIds.h"
#include "ui/gui/QtText.h"
#include "ui/gui/Resources.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace norvex {

namespace {

QString T(const char *cp936) {
    return AnsiToQString(cp936);
}

CSettingsHtmlDialog::MessageBoxFn &MessageBoxHook() {
    static CSettingsHtmlDialog::MessageBoxFn fn;
    return fn;
}

void SetClassProperty(QWidget *w, const char *cls) {
    w->setProperty("class", QString::fromLatin1(cls));
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

// The 48-pixel header row: picture 168 repeated, 166 on the left, 169 on the right.
class SettingsHeader : public QWidget {
public:
    explicit SettingsHeader(QWidget *parent) : QWidget(parent) {
        setFixedHeight(48);
        m_fill = LoadBitmapRes(res::kBmpSettingsHeaderFill);
        m_left = LoadBitmapRes(res::kBmpSettingsHeaderLeft);
        m_right = LoadBitmapRes(res::kBmpSettingsHeaderRight);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        if (!m_fill.isNull())
            p.drawTiledPixmap(rect(), m_fill);
        else
            p.fillRect(rect(), QColor(0x33, 0x66, 0x99));
        if (!m_left.isNull())
            p.drawPixmap(0, 0, m_left);
        if (!m_right.isNull())
            p.drawPixmap(width() - BitmapSize(m_right).width(), 0, m_right);
    }

private:
    QPixmap m_fill, m_left, m_right;
};

const char *kStyle = R"(
QDialog, QWidget#content { font-family: "SimSun", "WenQuanYi Micro Hei"; font-size: 12px;
  color: #555555; }
QWidget#content { background: #D5E8F3; }
QWidget#box { background: white; border-left: 1px solid #A1C8E0; border-right: 1px solid #A1C8E0; }
QGroupBox { border: 1px solid #A2C9E0; margin-top: 7px; padding: 6px 4px 2px 4px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; color: #336699; }
QLabel[class="menua"] { background: #EAF3F9; color: #555555; border: 1px solid #A1C8E0;
  border-bottom: none; }
QLabel[class="menub"] { background: white; color: #336699; font-weight: bold;
  border: 1px solid #A1C8E0; border-bottom: none; }
QLabel[class="menua"]:focus, QLabel[class="menub"]:focus { border: 1px dotted #1E537B;
  border-bottom: none; text-decoration: underline; }
QPushButton:focus { text-decoration: underline; }
QPushButton { color: #336699; border: none; }
QPushButton[class="buttona"] { border-image: url(:/bitmaps/174.png); background: #EAF3F9; }
QPushButton[class="buttonb"] { border-image: url(:/bitmaps/173.png); background: #FFFFFF; }
)";

} // namespace

void CSettingsHtmlDialog::SetMessageBoxFn(MessageBoxFn fn) {
    MessageBoxHook() = std::move(fn);
}

void CSettingsHtmlDialog::ShowMessage(QWidget *parent, const QString &text) {
    if (MessageBoxHook()) {
        MessageBoxHook()(parent, text);
        return;
    }
    QMessageBox::information(parent, parent ? parent->windowTitle() : QString(), text);
}

CSettingsHtmlDialog::CSettingsHtmlDialog(QWidget *parent)
    : CSettingsHtmlDialog(AppSettings, CInitFile(), parent) {}

CSettingsHtmlDialog::CSettingsHtmlDialog(CAppSettings &settings, CInitFile ini, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_ini(std::move(ini)) {
    m_form = FormFromSettings(m_settings.Snapshot());
    setWindowTitle(T("Zorbel设置"));
    setWindowIcon(LoadIconRes(res::kIconApp));
    setObjectName(QStringLiteral("CSettingsHtmlDialog"));
    BuildUi();
    FormToElements();
    SelectTab(0);
}

void CSettingsHtmlDialog::BuildUi() {
    setFixedSize(480, 320);
    setStyleSheet(QString::fromLatin1(kStyle));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new SettingsHeader(this));

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    content->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(content, 1);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(0);

    auto *tabRow = new QHBoxLayout;
    m_tabRow = tabRow;
    tabRow->setSpacing(2);
    const char *tabTexts[] = {"全局设置", "SEO设置", "服务器监测", "TAVO绑定"};
    for (int i = 0; i < 4; ++i)
        tabRow->addWidget(MakeTab(tabTexts[i], content));
    tabRow->addStretch(1);
    col->addLayout(tabRow);

    auto *box = new QWidget(content);
    box->setObjectName(QStringLiteral("box"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedHeight(175);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 4, 10, 6);
    m_panels = new QStackedWidget(box);
    for (int i = 0; i < 4; ++i)
        m_panels->addWidget(BuildPanel(i));
    boxLayout->addWidget(m_panels);
    col->addWidget(box);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch(1);
    m_ok = new QPushButton(T(" 确 定 "), content);
    m_ok->setObjectName(QStringLiteral("ButtonOK"));
    m_cancel = new QPushButton(T(" 取 消 "), content);
    m_cancel->setObjectName(QStringLiteral("ButtonCancel"));
    for (QPushButton *b : {m_ok, m_cancel}) {
        b->setFixedSize(69, 22);
        // Enter presses the focused button, else OK.
        b->setAutoDefault(true);
        b->installEventFilter(this);
        buttons->addWidget(b);
    }
    m_ok->setDefault(true);
    SetClassProperty(m_ok, "buttonb");
    SetClassProperty(m_cancel, "buttona");
    col->addLayout(buttons);
    col->addStretch(1);

    connect(m_ok, &QPushButton::clicked, this, &CSettingsHtmlDialog::OnButtonOK);
    connect(m_cancel, &QPushButton::clicked, this, &CSettingsHtmlDialog::OnButtonCancel);
}

QWidget *CSettingsHtmlDialog::BuildPanel(int index) {
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("d_con%1").arg(index + 1));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    auto group = [&](const char *legend) {
        auto *g = new QGroupBox(T(legend), panel);
        auto *l = new QVBoxLayout(g);
        l->setContentsMargins(6, 4, 6, 4);
        l->setSpacing(3);
        v->addWidget(g);
        return l;
    };
    auto label = [&](const QString &text) {
        auto *l = new QLabel(text, panel);
        l->setTextFormat(Qt::RichText);
        return l;
    };
    // A checkbox whose label may hold red words; the label toggles it too.
    auto check = [&](QBoxLayout *into, const char *id, const QString &richText) {
        auto *row = new QHBoxLayout;
        row->setSpacing(2);
        auto *box = new QCheckBox(panel);
        box->setObjectName(QString::fromLatin1(id));
        auto *text = label(richText);
        text->setBuddy(box);
        text->installEventFilter(this);
        text->setProperty("toggles", QVariant::fromValue<QObject *>(box));
        row->addWidget(box);
        row->addWidget(text);
        row->addStretch(1);
        into->addLayout(row);
        return box;
    };
    auto numberField = [&](const char *id, int width) {
        auto *e = new QLineEdit(panel);
        e->setObjectName(QString::fromLatin1(id));
        e->setFixedWidth(width);
        return e;
    };
    const QString red = QStringLiteral("<span style=\"color:red\">%1</span>");

    switch (index) {
    case 0: {
        auto *g1 = group("自动更新");
        m_autoUpdate =
            check(g1, "AutoUpdate", T("是否自动更新程序（") + red.arg(T("推荐")) + T("）"));
        auto *g2 = group("小助手");
        g2->addWidget(label(T("欢迎使用Velmora的“Zorbel”！")));
        auto *g3 = group("IP数据库");
        g3->addWidget(label(T("IP数据库文件：（多个文件请用“;”分割，留空则自动查找）")));
        m_ipDbFiles = new QLineEdit(panel);
        m_ipDbFiles->setObjectName(QStringLiteral("IpDbFiles"));
        m_ipDbFiles->setToolTip(
            T("支持QQWry.Dat、.ipdb和.mmdb格式；留空时在程序目录和数据目录中查找"));
        g3->addWidget(m_ipDbFiles);
        break;
    }
    case 1: {
        auto *g1 = group("URL配置");
        g1->addWidget(label(T("请输入URL地址：（多个网址请用“,”分割）")));
        m_seoUrls = new QPlainTextEdit(panel);
        m_seoUrls->setObjectName(QStringLiteral("SeoUrls"));
        m_seoUrls->setFixedHeight(46);
        // A tab typed here would end up inside the stored site list.
        m_seoUrls->setTabChangesFocus(true);
        g1->addWidget(m_seoUrls);
        auto *g2 = group("自动获取数据");
        auto *row = new QHBoxLayout;
        m_autoSeo = new QCheckBox(T("是否启用自动获取 "), panel);
        m_autoSeo->setObjectName(QStringLiteral("AutoSeo"));
        row->addWidget(m_autoSeo);
        row->addWidget(label(T("时间间隔（&gt;=10分钟）")));
        m_autoSeoDelay = numberField("AutoSeoDelay", 25);
        m_autoSeoDelay->setAlignment(Qt::AlignCenter);
        m_autoSeoDelay->installEventFilter(this);
        row->addWidget(m_autoSeoDelay);
        row->addStretch(1);
        g2->addLayout(row);
        m_autoSeoPrompt = new QCheckBox(T("当数据更改时是否自动提示"), panel);
        m_autoSeoPrompt->setObjectName(QStringLiteral("AutoSeoPrompt"));
        g2->addWidget(m_autoSeoPrompt);
        break;
    }
    case 2: {
        auto *g1 = group("服务器地址");
        g1->addWidget(label(T("请输入地址：（多个地址[ip/域名]请用“,”分割）")));
        m_pingAddress = new QPlainTextEdit(panel);
        m_pingAddress->setObjectName(QStringLiteral("PingAddress"));
        m_pingAddress->setFixedHeight(46);
        m_pingAddress->setTabChangesFocus(true);
        g1->addWidget(m_pingAddress);
        auto *g2 = group("自动提示");
        // The label's note about one Windows version has no meaning here.
        m_autoPingServer = check(g2, "AutoPingServer", T("自动Ping服务器，并报警..."));
        auto *row = new QHBoxLayout;
        row->addWidget(label(T("时间间隔（单位为分钟，0表示默认）：")));
        m_pingDelay = numberField("PingDelay", 25);
        m_pingDelay->setAlignment(Qt::AlignCenter);
        row->addWidget(m_pingDelay);
        row->addStretch(1);
        g2->addLayout(row);
        break;
    }
    default: {
        auto *g1 = group("TAVO统计绑定设置");
        auto *row1 = new QHBoxLayout;
        auto *idLabel = label(T("webid："));
        idLabel->setFixedWidth(64);
        row1->addWidget(idLabel);
        m_webid = numberField("webid", 150);
        row1->addWidget(m_webid);
        row1->addStretch(1);
        g1->addLayout(row1);
        auto *row2 = new QHBoxLayout;
        auto *pwdLabel = label(T("查看密码："));
        pwdLabel->setFixedWidth(64);
        row2->addWidget(pwdLabel);
        m_pwd = numberField("pwd", 150);
        m_pwd->setEchoMode(QLineEdit::Password);
        row2->addWidget(m_pwd);
        row2->addStretch(1);
        g1->addLayout(row2);
        m_autoTavo = new QCheckBox(T(" 开启浮动窗口"), panel);
        m_autoTavo->setObjectName(QStringLiteral("AutoTavo"));
        g1->addWidget(m_autoTavo);
        auto *g2 = group("说明");
        g2->addWidget(label(T("webid为您网站统计代码里的那串数字")));
        break;
    }
    }
    v->addStretch(1);
    return panel;
}

// A tab header: a click or, once reached with Tab, Space, Enter or the arrow keys
// choose it.
QLabel *CSettingsHtmlDialog::MakeTab(const char *text, QWidget *parent) {
    auto *tab = new QLabel(T(text), parent);
    tab->setObjectName(QStringLiteral("down%1").arg(m_tabs.size() + 1));
    tab->setFixedSize(70, 22);
    tab->setAlignment(Qt::AlignCenter);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setFocusPolicy(Qt::TabFocus);
    tab->installEventFilter(this);
    m_tabs.push_back(tab);
    return tab;
}

// The headers keep their 70 pixels while they fit in one row; with more pages each is
// as wide as its caption (in the chosen header's bold face), and the added pages take
// their short captions when the whole ones do not fit either.
void CSettingsHtmlDialog::FitTabs() {
    const int spacing = m_tabRow->spacing();
    const int room = width() - 20; // the content's margins
    const int count = static_cast<int>(m_tabs.size());
    if (count * 70 + (count - 1) * spacing <= room)
        return;
    QFont bold = font();
    bold.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    bold.setPixelSize(12);
    bold.setBold(true);
    const QFontMetrics fm(bold);
    auto widthOf = [&fm](const QString &text) {
        return std::max(36, fm.horizontalAdvance(text) + 10);
    };
    int total = (count - 1) * spacing;
    for (QLabel *tab : m_tabs)
        total += widthOf(tab->text());
    if (total > room)
        for (const ExtraPage &page : m_extraPages) {
            QLabel *tab = m_tabs[static_cast<size_t>(page.index)];
            if (!page.shortText || tab->text() == T(page.shortText))
                continue;
            tab->setToolTip(tab->text());
            tab->setText(T(page.shortText));
        }
    for (QLabel *tab : m_tabs)
        tab->setFixedSize(widthOf(tab->text()), 22);
}

bool CSettingsHtmlDialog::TabKey(int tab, int key) {
    const int count = static_cast<int>(m_tabs.size());
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        SelectTab(tab);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int next = (tab + (key == Qt::Key_Left ? count - 1 : 1)) % count;
        SelectTab(next);
        m_tabs[static_cast<size_t>(next)]->setFocus(Qt::TabFocusReason);
        return true;
    }
    default:
        return false;
    }
}

int CSettingsHtmlDialog::CurrentTab() const {
    return m_panels->currentIndex();
}

void CSettingsHtmlDialog::SelectTab(int index) {
    if (index < 0 || index >= static_cast<int>(m_tabs.size()))
        return;
    for (int i = 0; i < static_cast<int>(m_tabs.size()); ++i)
        SetClassProperty(m_tabs[i], i == index ? "menub" : "menua");
    m_panels->setCurrentIndex(index);
}

void CSettingsHtmlDialog::FormToElements() {
    m_autoUpdate->setChecked(m_form.AutoUpdate != 0);
    m_autoSeoPrompt->setChecked(m_form.AutoSeoPrompt != 0);
    m_seoUrls->setPlainText(AnsiToQString(m_form.SeoUrls));
    m_autoPingServer->setChecked(m_form.AutoPingServer != 0);
    m_pingDelay->setText(QString::number(m_form.PingDelay));
    m_pingAddress->setPlainText(AnsiToQString(m_form.PingAddress));
    m_autoSeo->setChecked(m_form.AutoSeo != 0);
    m_autoSeoDelay->setText(QString::number(m_form.AutoSeoDelay));
    m_pwd->setText(AnsiToQString(m_form.pwd));
    m_webid->setText(QString::number(m_form.webid));
    m_autoTavo->setChecked(m_form.AutoTavo != 0);
    m_ipDbFiles->setText(AnsiToQString(m_form.IpDbFiles));
}

void CSettingsHtmlDialog::ElementsToForm() {
    m_form.AutoUpdate = m_autoUpdate->isChecked() ? 1 : 0;
    m_form.AutoSeoPrompt = m_autoSeoPrompt->isChecked() ? 1 : 0;
    m_form.SeoUrls = QStringToAnsi(m_seoUrls->toPlainText());
    m_form.AutoPingServer = m_autoPingServer->isChecked() ? 1 : 0;
    m_form.PingDelay = static_cast<int>(ReadNumericField(QStringToAnsi(m_pingDelay->text())));
    m_form.PingAddress = QStringToAnsi(m_pingAddress->toPlainText());
    m_form.AutoSeo = m_autoSeo->isChecked() ? 1 : 0;
    m_form.AutoSeoDelay =
        static_cast<unsigned>(ReadNumericField(QStringToAnsi(m_autoSeoDelay->text())));
    m_form.pwd = QStringToAnsi(m_pwd->text());
    // A site id cannot be negative: such text reads as no account.
    const long id = ReadNumericField(QStringToAnsi(m_webid->text()));
    m_form.webid = id > 0 ? static_cast<unsigned>(id) : 0u;
    m_form.AutoTavo = m_autoTavo->isChecked() ? 1 : 0;
    m_form.IpDbFiles = QStringToAnsi(m_ipDbFiles->text());
}

void CSettingsHtmlDialog::CheckSeoDelayField() {
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d"));
    const QString text = m_autoSeoDelay->text();
    if (m_checkingDelay || text.isEmpty() || !number.match(text).hasMatch())
        return;
    if (ReadNumericField(QStringToAnsi(text)) >= 10)
        return;
    m_checkingDelay = true;
    ShowMessage(this, T("时间间隔不能少于10分钟！"));
    m_autoSeoDelay->setText(QStringLiteral("10"));
    m_checkingDelay = false;
}

void CSettingsHtmlDialog::AddPage(const char *tabText, QWidget *page, PageStep check,
                                  PageStep save, const char *shortText) {
    const int index = static_cast<int>(m_tabs.size());
    QLabel *previous = m_tabs.back();
    QLabel *tab = MakeTab(tabText, previous->parentWidget());
    m_tabRow->insertWidget(index, tab);
    // Tab reaches it right after the other tab headers, not after the buttons.
    QWidget::setTabOrder(previous, tab);
    m_panels->addWidget(page);
    m_extraPages.push_back(ExtraPage{index, std::move(check), std::move(save), shortText});
    FitTabs();
    SelectTab(CurrentTab());
}

void CSettingsHtmlDialog::OnButtonOK() {
    ElementsToForm();
    auto message = [this](const std::string &text) { ShowMessage(this, AnsiToQString(text)); };
    // Every page is checked before anything is written: a refusal leaves the file and
    // the running monitors as they were.
    if (!CheckSettingsForm(m_form, m_settings.Snapshot(), message))
        return;
    for (const ExtraPage &page : m_extraPages) {
        std::string error;
        if (page.check && !page.check(error)) {
            SelectTab(page.index);
            message(error);
            return;
        }
    }
    // A file that cannot be written fails every page's save: that is said once, for
    // the file, and the dialog stays where the user is.
    SettingsWriteCapture writes;
    const intptr_t flag = SaveSettingsForm(m_form, m_ini, m_settings);
    ElementsToForm();
    std::string failed;
    int failedIndex = -1;
    for (const ExtraPage &page : m_extraPages) {
        std::string error;
        if (page.save && !page.save(error) && failedIndex < 0) {
            failed = error;
            failedIndex = page.index;
        }
    }
    // What was written is in force: the main window restarts its work once, with all
    // of it.
    if (m_applied)
        m_applied(flag);
    if (writes.Failed()) {
        message(SettingsWriteFailureText(writes.Path(), writes.Fault()));
        return;
    }
    if (failedIndex >= 0) {
        SelectTab(failedIndex);
        message(failed);
        return;
    }
    accept();
}

void CSettingsHtmlDialog::OnButtonCancel() {
    reject();
}

bool CSettingsHtmlDialog::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched == m_autoSeoDelay && type == QEvent::FocusOut) {
        CheckSeoDelayField();
    } else if (type == QEvent::MouseButtonPress) {
        for (int i = 0; i < static_cast<int>(m_tabs.size()); ++i)
            if (watched == m_tabs[i]) {
                SelectTab(i);
                return true;
            }
        if (auto *box =
                qobject_cast<QCheckBox *>(watched->property("toggles").value<QObject *>())) {
            box->toggle();
            return true;
        }
    } else if (type == QEvent::KeyPress) {
        for (int i = 0; i < static_cast<int>(m_tabs.size()); ++i)
            if (watched == m_tabs[i] && TabKey(i, static_cast<QKeyEvent *>(event)->key()))
                return true;
    } else if ((watched == m_ok || watched == m_cancel) &&
               (type == QEvent::Enter || type == QEvent::Leave)) {
        SetClassProperty(static_cast<QWidget *>(watched),
                         type == QEvent::Enter ? "buttonb" : "buttona");
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace norvex
