#include "ui/MessageBoxes.h"

#include "ui/UiFont.h"

#include <QMessageBox>
#include <QPushButton>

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

LocationAnswer ModalMessageBoxes::askAboutLocation(QWidget *parent, int count)
{
    QMessageBox box(QMessageBox::Question, Texts::CaptionLocation,
                    Texts::locationQuestion(count).replace(Texts::CRLF, QStringLiteral("\n")), QMessageBox::NoButton,
                    parent);
    box.setFont(uiFont());
    QPushButton *without = box.addButton(Texts::CopyWithoutLocation, QMessageBox::AcceptRole);
    QPushButton *asTheyAre = box.addButton(Texts::CopyAsTheyAre, QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(Texts::CancelRun, QMessageBox::RejectRole);
    // Enter publishes no position; Escape or closing the box runs nothing.
    box.setDefaultButton(without);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == without)
        return LocationAnswer::CopyWithout;
    if (box.clickedButton() == asTheyAre)
        return LocationAnswer::CopyAsTheyAre;
    return LocationAnswer::Cancel;
}
