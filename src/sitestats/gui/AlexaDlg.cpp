#include "sitestats/gui/AlexaDlg.h"

#include "core/Observation.h"
#include "core/WorkerThreads.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"
#include "sitestats/Alexa.h"
#include "sitestats/AlexaReport.h"
#include "sitestats/TodaySources.h"
#include "sitestats/UrlEscape.h"
#include "ui/ResourceIds.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SkinButton.h"
#include "ui/gui/XInfoTip.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextEdit>

namespace norvex {

namespace {

std::function<void(const QUrl &)> &UrlOpener() {
    static std::function<void(const QUrl &)> opener;
    return opener;
}

// The panel reads at most 259 bytes of the typed text, never cutting a character.
std::string CutTo259(const std::string &text) {
    if (text.size() <= 259)
        return text;
    size_t end = 0;
    while (end < text.size()) {
        const size_t len = IsLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        if (end + len > 259)
            break;
        end += len;
    }
    return text.substr(0, end);
}

struct FieldPlace {
    int id;
    const char *label;
    int column; // 0 left, 1 right, 2 the whole width
    int row;
};

// Ids in the order the report lists its fields.
constexpr FieldPlace kFields[] = {
    {1045, "站点名称:", 0, 0}, {1046, "网站站长:", 1, 0}, {1047, "电子邮箱:", 0, 1},
    {1052, "联系电话:", 1, 1}, {1048, "综合排名:", 0, 2}, {1049, "排名趋势:", 1, 2},
    {1050, "收录日期:", 0, 3}, {1051, "访问速度:", 1, 3}, {1053, "详细地址:", 2, 4},
    {1054, "网站简介:", 2, 5},
};

} // namespace

void CAlexaDlg::SetUrlOpener(std::function<void(const QUrl &)> opener) {
    UrlOpener() = std::move(opener);
}

QUrl CAlexaDlg::DetailsUrl(const std::string &site) {
    const std::string url =
        Endpoint("alexa.details") + Format("/Index.asp?domain=%s&c=t", UrlEscape(site).c_str());
    return QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
}

CAlexaDlg::CAlexaDlg(QWidget *parent) : QWidget(parent), m_post(this) {
    setObjectName(QStringLiteral("CAlexaDlg"));
    setAttribute(Qt::WA_StyledBackground, false);
    resize(456, 287);
    setStyleSheet(QStringLiteral("QLineEdit[readOnly=\"true\"], QTextEdit { background: white; }"
                                 "QLabel { background: transparent; }"));

    auto *prompt = new QLabel(AnsiToQString("请输入要查询的地址"), this);
    prompt->setGeometry(10, 11, 112, 18);
    m_site = new QLineEdit(this);
    m_site->setObjectName(QStringLiteral("rankSite"));
    m_site->setGeometry(124, 8, 196, 22);
    m_query = new CSkinButton(AnsiToQString(" 查 询 "), this);
    m_query->setObjectName(QStringLiteral("rankQuery"));
    m_detail = new CSkinButton(AnsiToQString("详细信息"), this);
    m_detail->setObjectName(QStringLiteral("rankDetail"));
    for (CSkinButton *b : {m_query, m_detail}) {
        b->SetBitmaps(res::kBmpQueryButton, res::kBmpQueryButtonHot, res::kBmpQueryButtonHot,
                      res::kBmpQueryButtonHot);
        b->SetCorner(2, 2);
        b->SetStretchEdges(false);
    }
    m_query->setGeometry(326, 7, 58, 24);
    m_detail->setGeometry(390, 7, 62, 24);
    m_query->setDefault(true);
    connect(m_query, &QPushButton::clicked, this, &CAlexaDlg::OnQuery);
    connect(m_detail, &QPushButton::clicked, this, &CAlexaDlg::OnDetail);
    connect(m_site, &QLineEdit::returnPressed, this, &CAlexaDlg::OnQuery);

    m_banner = new QLabel(AnsiToQString(AlexaBannerInitial()), this);
    m_banner->setObjectName(QStringLiteral("rankBanner"));
    m_banner->setGeometry(0, 38, 456, 18);
    m_controls[1044] = m_site;
    m_controls[1055] = m_banner;
    m_controls[1056] = m_query;
    m_controls[1043] = m_detail;

    const int top = 62, rowStep = 26, labelWidth = 60, columnWidth = 223;
    for (const FieldPlace &f : kFields) {
        const int x = f.column == 1 ? 10 + columnWidth : 10;
        const int y = top + f.row * rowStep;
        auto *label = new QLabel(AnsiToQString(f.label), this);
        label->setGeometry(x, y + 3, labelWidth, 18);
        const int width = f.column == 2 ? 456 - 20 - labelWidth : columnWidth - labelWidth - 8;
        QWidget *field;
        if (f.id == 1054) {
            m_desc = new QTextEdit(this);
            m_desc->setReadOnly(true);
            m_desc->setAcceptRichText(false);
            m_desc->setGeometry(x + labelWidth, y, width, 287 - y - 6);
            field = m_desc;
        } else {
            auto *edit = new QLineEdit(this);
            edit->setReadOnly(true);
            edit->setGeometry(x + labelWidth, y, width, 22);
            field = edit;
        }
        field->setObjectName(QString::number(f.id));
        m_controls[f.id] = field;
    }

    m_tip = new CXInfoTip(this);
    m_tip->SetTipFont(QApplication::font());
}

CAlexaDlg::~CAlexaDlg() {
    m_post.Detach();
    if (m_running)
        QApplication::restoreOverrideCursor();
}

QWidget *CAlexaDlg::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CAlexaDlg::TypedSite() const {
    return CutTo259(QStringToAnsi(m_site->text()));
}

void CAlexaDlg::OnQuery() {
    const std::string site = TypedSite();
    // A second press waits for the first query to finish.
    if (site.empty() || m_running)
        return;
    m_running = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    UiPost::Sender post = m_post.MakeSender();
    const bool started =
        WorkerThreads::Instance().Start("alexa-query", [post, site, this](std::stop_token stop) {
            CAlexa record(site);
            AlexaReport report = MakeAlexaReport(site, record);
            // Today's sources for what the record lacks.
            ApplyTodaySources(report, site, QueryTodaySources(site, record, UtcNowSeconds(), stop));
            post([this, site, report] { ShowReport(site, report); });
        });
    if (!started) {
        m_running = false;
        QApplication::restoreOverrideCursor();
    }
}

void CAlexaDlg::ShowReport(const std::string &, const AlexaReport &report) {
    m_banner->setText(AnsiToQString(report.banner));
    for (size_t i = 0; i < report.fields.size() && i < std::size(kFields); ++i) {
        const QString value = AnsiToQString(report.fields[i].second);
        const int id = kFields[i].id;
        if (id == 1054)
            m_desc->setPlainText(value);
        else
            static_cast<QLineEdit *>(m_controls[id])->setText(value);
        if (id == 1051 && !report.speedTip.empty()) {
            // The tip follows the speed, before the address and the description.
            m_speedTip = AnsiToQString(report.speedTip);
            m_tip->AddTool(m_controls[1051], m_speedTip);
        } else if (id == 1051) {
            // No speed, no tip (an earlier query's would describe another site).
            m_speedTip.clear();
            m_tip->RemoveTool(m_controls[1051]);
        }
    }
    m_running = false;
    QApplication::restoreOverrideCursor();
    emit QueryFinished();
}

void CAlexaDlg::OnDetail() {
    const std::string site = TypedSite();
    if (site.empty())
        return;
    const QUrl url = DetailsUrl(site);
    if (UrlOpener())
        UrlOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

intptr_t CAlexaDlg::OnQueryMessage(intptr_t, intptr_t) {
    OnQuery();
    return 1;
}

void CAlexaDlg::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::white);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace norvex
