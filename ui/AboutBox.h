#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class ShellCommands;

// The about box: product, version, rights notice, disclaimer, and the maker's web address,
// which a click opens in the browser while the box stays open.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    AboutBox(ShellCommands &shell, QWidget *parent);

    // "バージョン情報(&A)": shows the box modally and returns when it has been closed.
    static void showAbout(QWidget *parent, ShellCommands &shell);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void colourLink();

    ShellCommands &m_shell;
    QLabel *m_link = nullptr;
};
