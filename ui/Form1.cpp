#include "Form1.h"

#include "AppIcon.h"

#include <QLabel>

Form1::Form1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Thumbwright"));
    setWindowIcon(appIcon());
    setCentralWidget(new QLabel(QStringLiteral("Thumbwright"), this));
}
