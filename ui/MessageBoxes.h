#pragma once

#include "core/Messages.h"
#include "core/RunView.h"

class QWidget;

// Where the windows show their message boxes. The program uses real modal boxes; tests put a
// recorder in their place so that no box ever waits for a click.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // A modal box with an OK button only; returns when it has been closed.
    virtual void show(QWidget *parent, MessageIcon icon, const QString &caption, const QString &text) = 0;
    // The question before a run whose copies would carry where count photos were taken.
    virtual LocationAnswer askAboutLocation(QWidget *parent, int count) = 0;
};

class ModalMessageBoxes : public MessageBoxes {
public:
    void show(QWidget *parent, MessageIcon icon, const QString &caption, const QString &text) override;
    LocationAnswer askAboutLocation(QWidget *parent, int count) override;
};
