/*
 * Gives a dialog its name and title and the icon, font and modality shared by the program's
 * dialogs, then fixes its size, converted from twips to pixels.
 */
#include "ui/FixedDialog.h"

#include "ui/AppIcon.h"
#include "ui/Twips.h"
#include "ui/UiFont.h"

#include <QDialog>

void setUpFixedDialog(QDialog &dialog, const QString &objectName, const QString &title, int clientWidthTwips,
                      int clientHeightTwips)
{
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(title);
    dialog.setWindowIcon(appIcon());
    dialog.setModal(true);
    dialog.setFont(uiFont());
    dialog.setFixedSize(Twips::toPixels(clientWidthTwips, clientHeightTwips));
}
