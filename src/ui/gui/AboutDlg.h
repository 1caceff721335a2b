#pragma once
// The about box, reached from the main window's system menu.
#include <QDialog>

namespace norvex {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);
};

} // namespace norvex
