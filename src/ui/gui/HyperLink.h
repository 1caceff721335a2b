#pragma once
// A static text shown as a web link: orange, bold, underlined, with a hand cursor; a
// button release on it opens its url (or, without one, its own text) with the desktop's
// handler.
#include <QLabel>
#include <QUrl>
#include <functional>
#include <string>

namespace norvex {

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    explicit CHyperLink(QWidget *parent = nullptr);

    // Both code page 936. False, and nothing changes, when the text is 32 bytes or longer
    // or the url 1024 bytes or longer.
    bool SetLink(const std::string &text, const std::string &url);
    // What is drawn: the link text, or the control's own text (at most 31 bytes).
    QString DisplayText() const;
    // What a click opens: the url, or the control's own text (at most 31 bytes).
    QString Target() const;
    bool IsHover() const { return m_hover; }
    const QFont &LinkFont() const { return m_font; }

    // Replaces the desktop handler; the opener answers whether the address was handed
    // to a browser.
    void SetOpener(std::function<bool(const QUrl &)> opener) { m_opener = std::move(opener); }

signals:
    // No browser could be started for the address.
    void OpenFailed(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void MakeFont();
    QString OwnText() const;
    void EndHover();

    bool m_hover = false;
    QFont m_font;
    std::string m_text; // code page 936
    std::string m_url;
    std::function<bool(const QUrl &)> m_opener;
};

} // namespace norvex
