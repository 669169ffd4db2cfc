/*
 * Builds a fixed-size modal about box from twip coordinates and makes one label act as a web link.
 * The constructor creates the widgets and installs the dialog as the link's event filter. From
 * then on, mouse moves over the dialog choose the pointer through AboutLink, while a left click on
 * the link goes through the filter to the ShellCommands object. That object is held from
 * construction on, so it must outlive the dialog.
 */
#include "frmVer.h"

#include "AboutLink.h"
#include "AppIcon.h"
#include "ShellCommands.h"
#include "UiFont.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

constexpr int TwipsPerPixel = 15;

QRect fromTwips(int left, int top, int width, int height)
{
    // Integer division drops any remainder: 4830 by 2820 twips become 322 by 188 pixels.
    return QRect(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel, height / TwipsPerPixel);
}

QRect toTwips(const QRect &pixels)
{
    return QRect(pixels.x() * TwipsPerPixel, pixels.y() * TwipsPerPixel, pixels.width() * TwipsPerPixel,
                 pixels.height() * TwipsPerPixel);
}

// A label at its designed place; one that sizes itself to its text keeps only the corner.
QLabel *placeLabel(QWidget *parent, const char *name, const QString &text, const QRect &place, bool sizeToText)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    if (sizeToText) {
        label->move(place.topLeft());
        // Measures the text with the font inherited from the parent, so the parent's font must be
        // set before this call.
        label->adjustSize();
    } else {
        label->setGeometry(place);
    }
    return label;
}

} // namespace

frmVer::frmVer(ShellCommands &shell, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_shell(shell)
{
    setObjectName(QStringLiteral("frmVer"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setWindowIcon(appIcon());
    setModal(true);
    // Set before any child is created, because the children inherit it and some are sized to their
    // text straight away.
    setFont(uiFont());
    setFixedSize(fromTwips(0, 0, 4830, 2820).size());
    // Moves over the bare surface decide the pointer by the distance from the link.
    setMouseTracking(true);

    auto *picture1 = new QLabel(this);
    picture1->setObjectName(QStringLiteral("Picture1"));
    picture1->setGeometry(fromTwips(240, 240, 540, 540));
    picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture1->setPixmap(appIcon().pixmap(32, 32));
    // A child without a cursor of its own shows the dialog's, which mouseMoveEvent may have turned
    // into a hand. The explicit arrow keeps that hand off the picture; the button and the group
    // box do the same.
    picture1->setCursor(Qt::ArrowCursor);

    placeLabel(this, "Label1_0", QStringLiteral("Thumbwright"), fromTwips(1320, 240, 1995, 255), false);
    placeLabel(this, "Label1_1", QStringLiteral("Version " THUMBWRIGHT_VERSION), fromTwips(2400, 600, 1035, 255), false);

    m_link = new QLabel(AboutLink::WebAddress, this);
    m_link->setObjectName(QStringLiteral("lblLink1"));
    // The named face where it is installed, else the program's own Japanese face.
    QFont linkFont = font();
    linkFont.setFamilies(QStringList{QStringLiteral("ＭＳ Ｐゴシック")} + font().families());
    linkFont.setPointSize(9);
    linkFont.setUnderline(true);
    m_link->setFont(linkFont);
    QPalette linkPalette = m_link->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_link->setPalette(linkPalette);
    // Only the corner matters here, 88 by 64 pixels; adjustSize then takes the size from the text,
    // so it has to follow the font change.
    m_link->move(fromTwips(1320, 960, 0, 0).topLeft());
    m_link->adjustSize();
    m_link->setCursor(Qt::PointingHandCursor);
    // A plain label has no click signal, so its mouse events are watched in eventFilter.
    m_link->installEventFilter(this);

    auto *command1 = new QPushButton(QStringLiteral("OK"), this);
    command1->setObjectName(QStringLiteral("Command1"));
    command1->setGeometry(fromTwips(3720, 180, 975, 315));
    command1->setCursor(Qt::ArrowCursor);
    connect(command1, &QPushButton::clicked, this, &QDialog::accept);

    auto *frame1 = new QGroupBox(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setGeometry(fromTwips(120, 1260, 4575, 1335));
    frame1->setCursor(Qt::ArrowCursor);
    // Places inside the group box count from its own corner, not the dialog's.
    placeLabel(frame1, "Label1_2", QStringLiteral("Copyright (C) 2026 Thumbwright"), fromTwips(120, 240, 3750, 180), true);
    placeLabel(frame1, "Label1_8", QStringLiteral("本製品を使用して起こったいかなる損害も作者は一切の"),
               fromTwips(120, 480, 4245, 180), true);
    placeLabel(frame1, "Label1_7", QStringLiteral("責任を負いません。バグ報告は上記URLまで連絡下さい。"),
               fromTwips(120, 720, 4365, 180), true);
    placeLabel(frame1, "Label1_6", QStringLiteral("できる限り対応致します。"), fromTwips(120, 960, 1920, 180), true);

    command1->setFocus();
}

void frmVer::showAbout(QWidget *parent, ShellCommands &shell)
{
    // The box lives on the stack; exec blocks until it is closed, so it is destroyed only
    // afterwards.
    frmVer box(shell, parent);
    box.exec();
}

void frmVer::mouseMoveEvent(QMouseEvent *event)
{
    // AboutLink gets the pointer and the link's rectangle both in twips, so a pointer at pixel
    // 100, 70 is passed as 1500, 1050.
    const QPoint at = event->position().toPoint() * TwipsPerPixel;
    if (AboutLink::showsHand(at.x(), at.y(), toTwips(m_link->geometry())))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QDialog::mouseMoveEvent(event);
}

bool frmVer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_link && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The label that took the press also gets the release, even if the pointer has since left
        // it. The rectangle test ignores such a release, so dragging off the link cancels the
        // click.
        if (mouse->button() == Qt::LeftButton && m_link->rect().contains(mouse->position().toPoint())) {
            m_shell.openWebAddress(AboutLink::WebAddress);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
