#pragma once

#include <QMainWindow>

// The main window (laid out in full by the window work that follows the core).
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
};
