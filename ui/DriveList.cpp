/*
 * Keeps a combo box of volume roots in step with the volumes and turns index changes into
 * driveChanged. The drive shown is held in m_drive, not in the index, so refresh() can empty the
 * box, refill it and find the drive again. User picks and setDrive() both end in the index handler
 * of the constructor, which m_refreshing silences during a refill.
 */
#include "ui/DriveList.h"

#include "core/Messages.h"
#include "platform/Volumes.h"

#include <QDir>

namespace {

// "/media/usb/" and "/media/usb" are the same drive.
QString comparable(const QString &root)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(root));
#ifdef Q_OS_WIN
    // Case does not tell drives apart here: "C:\" and "c:/" both become "c:/".
    return clean.toLower();
#else
    return clean;
#endif
}

} // namespace

DriveList::DriveList(const Volumes &volumes, QWidget *parent) : QComboBox(parent), m_volumes(volumes)
{
    setAccessibleName(Texts::DriveListName);
    // Runs before the handler is connected, so the first drive gets into m_drive without a signal.
    refresh();
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_refreshing || index < 0)
            return;
        const QString root = itemData(index).toString();
        if (root == m_drive)
            return;
        // Stored before the signal, so a slot that calls drive() or setDrive() already works from
        // the new root.
        m_drive = root;
        emit driveChanged(root);
    });
}

QString DriveList::drive() const
{
    return m_drive;
}

int DriveList::indexOfRoot(const QString &root) const
{
    const QString wanted = comparable(root);
    for (int i = 0; i < count(); ++i)
        if (comparable(itemData(i).toString()) == wanted)
            return i;
    return -1;
}

bool DriveList::setDrive(const QString &root)
{
    if (root.isEmpty())
        return false;
    int index = indexOfRoot(root);
    if (index < 0) {
        // It may have been mounted since the list was read.
        refresh();
        index = indexOfRoot(root);
    }
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

void DriveList::refresh()
{
    m_refreshing = true;
    clear();
    for (const QString &root : m_volumes.roots()) {
        const QString label = m_volumes.label(root);
        addItem(label.isEmpty() ? root : QStringLiteral("%1 [%2]").arg(root, label), root);
    }
    int index = m_drive.isEmpty() ? -1 : indexOfRoot(m_drive);
    if (index < 0 && !m_drive.isEmpty()) {
        // The shown drive went away; keep showing it until the user picks another.
        addItem(m_drive, m_drive);
        index = count() - 1;
    }
    // With no volumes at all the index stays -1 and m_drive stays empty.
    setCurrentIndex(index < 0 ? 0 : index);
    if (m_drive.isEmpty() && currentIndex() >= 0)
        m_drive = itemData(currentIndex()).toString();
    m_refreshing = false;
}

void DriveList::showPopup()
{
    refresh();
    QComboBox::showPopup();
}
