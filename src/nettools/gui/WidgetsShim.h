/*
 * When all three skinned-widget headers exist, those headers are included. Otherwise, classes with
 * the same names are defined on plain Qt widgets so that the panels compile against the same
 * calls. CSkinButton becomes a QPushButton whose bitmap, corner and edge calls have no effect, and
 * CHyperLink becomes a QLabel. CSkinBarCtrl becomes a list widget that reports clicks on its rows
 * through the callback registered with SetNotifyOwner.
 */
#pragma once
// Stand-ins for the skinned widgets until they land; removed afterwards.
#if __has_include("ui/gui/SkinButton.h") && __has_include("ui/gui/SkinBarCtrl.h") &&               \
                                                          __has_include("ui/gui/HyperLink.h")
#include "ui/gui/HyperLink.h"
#include "ui/gui/SkinBarCtrl.h"
#include "ui/gui/SkinButton.h"
#else
#include "ui/gui/QtText.h"

#include <QColor>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace norvex {

class CSkinButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    void SetBitmaps(int, int, int, int) {}
    void SetCorner(int, int) {}
    void SetStretchEdges(bool) {}
};

class CHyperLink : public QLabel {
public:
    using QLabel::QLabel;
};

// The click handler fills these fields: the folder's or item's index, isFolder set to 1 for a
// folder, and data set to the folder's icon.
struct SkinBarNotify {
    int index = 0;
    const char *text = nullptr;
    unsigned char isFolder = 0;
    int data = 0;
};

class CSkinBarCtrl : public QWidget {
public:
    explicit CSkinBarCtrl(QWidget *parent) : QWidget(parent) {
        m_list = new QListWidget(this);
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(m_list);
        connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *it) {
            // UserRole holds -1 for a folder row and 0 for an item row; UserRole + 1 holds the
            // folder's position or the item's given index.
            int code = it->data(Qt::UserRole).toInt();
            int index = it->data(Qt::UserRole + 1).toInt();
            SkinBarNotify n;
            n.index = index;
            if (code < 0) {
                n.isFolder = 1;
                n.data = m_icons[index];
                // A folder click sends code 10012 and moves the selection only when the owner
                // returns 1; an item click sends 10002 with isFolder and data left at 0, and its
                // return value is ignored.
                if (m_owner && m_owner(10012, n) == 1)
                    m_sel = index;
            } else if (m_owner) {
                m_owner(10002, n);
            }
        });
    }
    void SetBackColor(const QColor &) {}
    void SetItemTextColor(const QColor &) {}
    void LoadImages(std::initializer_list<int>) {}
    // The returned index counts folders from 0, since m_icons gains one entry per folder; the
    // second argument is ignored.
    int AddFolder(const char *name, int, int icon) {
        auto *it = new QListWidgetItem(AnsiToQString(name), m_list);
        it->setData(Qt::UserRole, -1);
        it->setData(Qt::UserRole + 1, static_cast<int>(m_icons.size()));
        m_icons.push_back(icon);
        return static_cast<int>(m_icons.size()) - 1;
    }
    int InsertItem(int, int index, const char *text, int) {
        // Item rows are indented by two spaces; the given index is stored and returned as it is,
        // and the other arguments are ignored.
        auto *it = new QListWidgetItem(QStringLiteral("  ") + AnsiToQString(text), m_list);
        it->setData(Qt::UserRole, 0);
        it->setData(Qt::UserRole + 1, index);
        return index;
    }
    // The selection starts at 0 and changes only when the owner accepts a folder click.
    int GetSelFolder() const { return m_sel; }
    void SetNotifyOwner(std::function<int(int, const SkinBarNotify &)> f) { m_owner = f; }

private:
    QListWidget *m_list;
    std::vector<int> m_icons;
    int m_sel = 0;
    std::function<int(int, const SkinBarNotify &)> m_owner;
};

} // namespace norvex
#endif
