#pragma once
// The MD5 tool's panel: one input, a query button and the four digest forms.
#include "ui/gui/SkinButton.h"

#include <QLineEdit>
#include <QWidget>

namespace norvex {

class CMD5Dlg : public QWidget {
    Q_OBJECT
public:
    explicit CMD5Dlg(QWidget *parent = nullptr);

    // Click of the hash button.
    void OnHash();

    QLineEdit *Input() const { return m_input; }
    // Output field i: 32 upper, 32 lower, 16 upper, 16 lower.
    QLineEdit *Output(int i) const { return m_outputs[i]; }
    CSkinButton *HashButton() const { return m_btnHash; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    CSkinButton *m_btnHash;
    QLineEdit *m_input;
    QLineEdit *m_outputs[4];
};

} // namespace norvex
