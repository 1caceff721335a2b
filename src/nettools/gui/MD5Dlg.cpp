/*
 * Lays out the MD5 tool's panel at fixed pixel positions worked out from dialog units, then hashes
 * the typed text on demand. The constructor creates the button, the input and the four output
 * fields as children of the panel. A button click and the Return or Enter key both run OnHash,
 * which converts the input to a code-page string and writes the four forms returned by Md5FormsOf
 * into the outputs. The outputs are filled in the same order as their labels: 32 upper, 32 lower,
 * 16 upper, 16 lower.
 */
#include "nettools/gui/MD5Dlg.h"

#include "nettools/MD5Context.h"
#include "ui/ResourceIds.h"
#include "ui/gui/QtText.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace norvex {
namespace {

// Dialog units of the panel's 8-point font to pixels.
int DluX(int x) {
    // Integer division truncates, so DluX(316) is 474 and DluY(185) is 2405/8, which is 300.
    return x * 6 / 4;
}
int DluY(int y) {
    return y * 13 / 8;
}
// Position and size are both converted, so Dlu(249, 3, 45, 15) becomes x 373, y 4, width 67 and
// height 24.
QRect Dlu(int x, int y, int w, int h) {
    return QRect(DluX(x), DluY(y), DluX(w), DluY(h));
}

} // namespace

CMD5Dlg::CMD5Dlg(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CMD5Dlg"));
    resize(DluX(316), DluY(185));

    m_btnHash = new CSkinButton(this);
    m_btnHash->setObjectName(QStringLiteral("md5Button"));
    m_btnHash->SetBitmaps(res::kBmpQueryButton, res::kBmpQueryButtonHot, res::kBmpQueryButtonHot,
                          res::kBmpQueryButtonHot);
    m_btnHash->SetCorner(2, 2);
    m_btnHash->SetStretchEdges(false);
    m_btnHash->setText(AnsiToQString(" 查 询 "));
    m_btnHash->setGeometry(Dlu(249, 3, 45, 15));
    connect(m_btnHash, &QAbstractButton::clicked, this, &CMD5Dlg::OnHash);

    auto *prompt = new QLabel(AnsiToQString("请输入加密字符串"), this);
    prompt->setGeometry(Dlu(7, 7, 69, 9));
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("md5Input"));
    m_input->setGeometry(Dlu(77, 4, 158, 14));

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(Dlu(0, 23, 308, 1).adjusted(0, 0, 0, 1));

    static const char *const kLabels[4] = {"32位(大):", "32位(小):", "16位(大):", "16位(小):"};
    for (int i = 0; i < 4; ++i) {
        auto *label = new QLabel(AnsiToQString(kLabels[i]), this);
        // Rows are 23 units apart, and each label's top is 3 units below its field's, which
        // roughly centres the 9-unit label on the 14-unit field.
        label->setGeometry(Dlu(11, 35 + 23 * i, 35, 9));
        m_outputs[i] = new QLineEdit(this);
        // The names run from 1063 to 1066, and index i here is the same index that Output(i)
        // returns.
        m_outputs[i]->setObjectName(QString::number(1063 + i));
        m_outputs[i]->setGeometry(Dlu(55, 32 + 23 * i, 241, 14));
    }
}

void CMD5Dlg::OnHash() {
    std::string text = QStringToAnsi(m_input->text());
    // With empty input the earlier digests stay in the outputs.
    if (text.empty())
        return;
    Md5Forms forms = Md5FormsOf(text);
    m_outputs[0]->setText(AnsiToQString(forms.upper32));
    m_outputs[1]->setText(AnsiToQString(forms.lower32));
    m_outputs[2]->setText(AnsiToQString(forms.upper16));
    m_outputs[3]->setText(AnsiToQString(forms.lower16));
}

void CMD5Dlg::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

void CMD5Dlg::keyPressEvent(QKeyEvent *event) {
    // The hash button is the panel's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key is handled here and not passed on to QWidget.
        OnHash();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace norvex
