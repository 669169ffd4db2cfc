#pragma once

#include <QComboBox>

class Volumes;

// The drive list: one entry per volume root. Reports a change whenever the drive it shows
// becomes a different one, whether the user picked it or code set it.
class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(const Volumes &volumes, QWidget *parent = nullptr);

    // The current drive, as a root path with native separators ("/", "/media/usb").
    QString drive() const;
    // Selects the drive whose root is given. False, changing nothing, when no volume has
    // that root. Selecting the drive already shown reports no change.
    bool setDrive(const QString &root);
    // Reads the volumes again, keeping the current drive.
    void refresh();

    void showPopup() override;

signals:
    void driveChanged(const QString &root);

private:
    int indexOfRoot(const QString &root) const;

    const Volumes &m_volumes;
    QString m_drive;
    bool m_refreshing = false;
};
