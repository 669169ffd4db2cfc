#pragma once

#include <QString>
#include <Qt>

class QDialog;

// The program's dialogs have a fixed single border with a title and a close box only.
constexpr Qt::WindowFlags FixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
    | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The rest they share: the program's icon and font, modal, a client area of the given size
// in twips.
void setUpFixedDialog(QDialog &dialog, const QString &objectName, const QString &title, int clientWidthTwips,
                      int clientHeightTwips);
