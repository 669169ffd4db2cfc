#pragma once

#include <QObject>

class QWidget;

// Eats what is left of one mouse click on the window once its press has moved the focus:
// the press itself, a double-click and the release.
class ClickSwallower : public QObject {
public:
    explicit ClickSwallower(QWidget *window) : m_window(window) {}
    ~ClickSwallower() override { stop(); }

    void start();
    void stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_active = false;
};
