/*
 * Builds the fixed-size about box by hand: each child gets absolute pixel geometry converted from
 * dialog units, and the OK button accepts the dialog.
 */
#include "ui/gui/AboutDlg.h"

#include "ui/ResourceIds.h"
#include "ui/gui/QtText.h"
#include "ui/gui/Resources.h"

#include <QLabel>
#include <QPushButton>

namespace norvex {
namespace {

// Dialog units of the box's 9-point font to pixels.
QRect Dlu(int x, int y, int w, int h) {
    // Widths scale by 7/4 and heights by 15/8 with integer division, so the box's 230 by 121 units
    // become 402 by 226 pixels.
    return QRect(x * 7 / 4, y * 15 / 8, w * 7 / 4, h * 15 / 8);
}

} // namespace

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowTitle(AnsiToQString("关于 Norvex"));
    setFixedSize(Dlu(0, 0, 230, 121).size());
    setWindowIcon(LoadIconRes(res::kIconApp));

    auto *icon = new QLabel(this);
    icon->setPixmap(LoadIconRes(res::kIconApp).pixmap(32, 32));
    // Only the position is converted, 14,14 becoming 24,26; the icon keeps its 32-pixel size
    // whatever the units.
    icon->setGeometry(Dlu(14, 14, 0, 0).topLeft().x(), Dlu(14, 14, 0, 0).topLeft().y(), 32, 32);

    auto *version = new QLabel(AnsiToQString("Zorbel1.0 beta4 版"), this);
    version->setObjectName(QStringLiteral("version"));
    version->setGeometry(Dlu(42, 14, 174, 10));

    auto *about = new QLabel(
        AnsiToQString("Zorbel 是Velmora为站长们制作的免费工具箱：搜索引擎收录与反向链接、"
                      "网站排名、独立访客、WHOIS、IP查询、Ping服务器和MD5加密，"
                      "一个窗口全部搞定。\r\n欢迎提出意见和建议，我们会不断改进。"),
        this);
    about->setObjectName(QStringLiteral("about"));
    about->setWordWrap(true);
    about->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    about->setGeometry(Dlu(42, 26, 174, 74));

    auto *ok = new QPushButton(AnsiToQString("确定"), this);
    ok->setObjectName(QStringLiteral("aboutOk"));
    // As the default button it is the one Enter presses inside the box.
    ok->setDefault(true);
    ok->setGeometry(Dlu(173, 100, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace norvex
