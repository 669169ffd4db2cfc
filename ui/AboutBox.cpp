/*
 * Builds the modal about box from places given in twips and converted to pixels. The constructor
 * lays out the labels, the link and the OK button; after that, events drive the link. Moves over
 * the box's surface switch the pointer, a left release on the link passes through the event filter
 * to the shell commands, and a palette change recolours the link.
 */
#include "ui/AboutBox.h"

#include "core/ShellCommands.h"
#include "ui/AboutLink.h"
#include "ui/AppIcon.h"
#include "ui/FixedDialog.h"
#include "ui/Twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// A label at its designed place; one that sizes itself to its text keeps only the corner.
QLabel *placeLabel(QWidget *parent, const char *name, const QString &text, const QRect &place, bool sizeToText)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // When sizing to the text, the width and height in `place` go unused.
    if (sizeToText) {
        label->move(place.topLeft());
        label->adjustSize();
    } else {
        label->setGeometry(place);
    }
    return label;
}

} // namespace

AboutBox::AboutBox(ShellCommands &shell, QWidget *parent) : QDialog(parent, FixedDialogFlags), m_shell(shell)
{
    setUpFixedDialog(*this, QStringLiteral("frmVer"), QStringLiteral("バージョン情報"), 4830, 2820);
    // Moves over the bare surface decide the pointer by the distance from the link.
    setMouseTracking(true);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Picture1"));
    icon->setGeometry(Twips::toPixels(240, 240, 540, 540));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setPixmap(appIcon().pixmap(32, 32));
    // A child without a cursor of its own shows its parent's, so the icon would otherwise take on
    // the hand set on the box near the link.
    icon->setCursor(Qt::ArrowCursor);

    placeLabel(this, "Label1_0", QStringLiteral("Thumbwright"), Twips::toPixels(1320, 240, 1995, 255), false);
    placeLabel(this, "Label1_1", QStringLiteral("Version " THUMBWRIGHT_VERSION), Twips::toPixels(2400, 600, 1035, 255),
               false);

    m_link = new QLabel(AboutLink::WebAddress, this);
    m_link->setObjectName(QStringLiteral("lblLink1"));
    // The named face where it is installed, else the program's own Japanese face.
    QFont linkFont = font();
    linkFont.setFamilies(QStringList{QStringLiteral("ＭＳ Ｐゴシック")} + font().families());
    linkFont.setPointSize(9);
    linkFont.setUnderline(true);
    m_link->setFont(linkFont);
    colourLink();
    m_link->move(Twips::toPixels(1320, 960, 0, 0).topLeft());
    // Sized after the font is set, since the label's bounds decide both the hand and what counts
    // as a click.
    m_link->adjustSize();
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->installEventFilter(this);

    auto *okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("Command1"));
    okButton->setGeometry(Twips::toPixels(3720, 180, 975, 315));
    okButton->setCursor(Qt::ArrowCursor);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *noticeFrame = new QGroupBox(this);
    noticeFrame->setObjectName(QStringLiteral("Frame1"));
    noticeFrame->setGeometry(Twips::toPixels(120, 1260, 4575, 1335));
    noticeFrame->setCursor(Qt::ArrowCursor);
    // Places here count from the frame's corner: y 240 lies at 1260 + 240 = 1500 twips in the box.
    placeLabel(noticeFrame, "Label1_2", QStringLiteral("Copyright (C) 2026 Thumbwright"),
               Twips::toPixels(120, 240, 3750, 180), true);
    placeLabel(noticeFrame, "Label1_8", QStringLiteral("本製品を使用して起こったいかなる損害も作者は一切の"),
               Twips::toPixels(120, 480, 4245, 180), true);
    placeLabel(noticeFrame, "Label1_7", QStringLiteral("責任を負いません。バグ報告は上記URLまで連絡下さい。"),
               Twips::toPixels(120, 720, 4365, 180), true);
    placeLabel(noticeFrame, "Label1_6", QStringLiteral("できる限り対応致します。"),
               Twips::toPixels(120, 960, 1920, 180), true);

    okButton->setFocus();
}

void AboutBox::showAbout(QWidget *parent, ShellCommands &shell)
{
    AboutBox box(shell, parent);
    box.exec();
}

void AboutBox::colourLink()
{
    QPalette linkPalette = m_link->palette();
    // palette() is the box's own, which follows the theme; the label's still holds the colour set
    // last time.
    linkPalette.setColor(QPalette::WindowText, AboutLink::linkColour(palette()));
    m_link->setPalette(linkPalette);
}

// A change can arrive while the constructor is still running, before the label exists, hence the
// null test on m_link.
void AboutBox::changeEvent(QEvent *event)
{
    // The theme may turn dark or light while the box is open.
    if (event->type() == QEvent::PaletteChange && m_link)
        colourLink();
    QDialog::changeEvent(event);
}

void AboutBox::mouseMoveEvent(QMouseEvent *event)
{
    // The event position and the label's geometry are both in box coordinates, so they compare
    // directly once in twips.
    const QPoint at = Twips::fromPixels(event->position().toPoint());
    if (AboutLink::showsHand(at.x(), at.y(), Twips::fromPixels(m_link->geometry())))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QDialog::mouseMoveEvent(event);
}

bool AboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_link && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The release goes to the widget that was pressed even when the pointer has left it, so
        // dragging off the link before letting go opens nothing.
        if (mouse->button() == Qt::LeftButton && m_link->rect().contains(mouse->position().toPoint())) {
            m_shell.openWebAddress(AboutLink::WebAddress);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
