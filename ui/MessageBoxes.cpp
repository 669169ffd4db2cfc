#include "ui/MessageBoxes.h"

#include "ui/UiFont.h"

#include <QMessageBox>

void ModalMessageBoxes::show(QWidget *parent, MessageIcon icon, const QString &caption, const QString &text)
{
    const QMessageBox::Icon shown = icon == MessageIcon::Error     ? QMessageBox::Critical
                                    : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
    QMessageBox box(shown, caption,
                    QString(text).replace(Texts::CRLF, QStringLiteral("\n")), QMessageBox::Ok, parent);
    // File names may hold markup characters; they are shown as typed.
    box.setTextFormat(Qt::PlainText);
    // The windows' own face: the style's message font may be another one, or lack Japanese.
    box.setFont(uiFont());
    box.exec();
}
