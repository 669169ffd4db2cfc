#pragma once

#include <QString>
#include <QStringList>

// The volumes of the system, shown as the drives of the drive list. Roots are given with
// native separators ("/", "/media/usb", "C:\"), in the form the drive list reports them.
class Volumes {
public:
    virtual ~Volumes() = default;
    // The roots of the volumes that hold real file systems, deduplicated, the system drive first.
    virtual QStringList roots() const = 0;
    // True when the volume at root is mounted and can be listed now.
    virtual bool isReady(const QString &root) const = 0;
    // The volume's own name, if it has one (for display).
    virtual QString label(const QString &root) const;
    // The drive the program falls back to: "/" here, the Windows system drive there.
    virtual QString systemDrive() const;

    // The listed root that holds path (the longest one that is a prefix of it), or empty.
    QString rootOf(const QString &path) const;
};

// The volumes as the running system reports them.
class SystemVolumes : public Volumes {
public:
    QStringList roots() const override;
    // A listed mount point is ready when its volume is mounted there and it can be listed.
    // The system drive is ready whenever it can be listed: in a chroot or a container "/"
    // need be no mount point the system reports.
    bool isReady(const QString &root) const override;
    QString label(const QString &root) const override;

protected:
    // The root of the mounted, ready volume that holds path (internal form), or empty when
    // the system reports none.
    virtual QString mountRootOf(const QString &path) const;
};
