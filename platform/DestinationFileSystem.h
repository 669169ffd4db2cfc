#pragma once

#include "platform/FileSystemInfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The file system a run writes into, as the run needs it: what names it takes, one run at a
// time in a folder, and the wait until what was written is on the device. The run is handed
// one as it is handed its view; tests hand it a fake.
class DestinationFileSystem {
public:
    // A folder held for one run; the hold ends when this is dropped, or when the process ends
    // however it ends.
    class Hold {
    public:
        virtual ~Hold() = default;
    };

    virtual ~DestinationFileSystem() = default;
    // The type and longest name of the file system that holds folder, or will hold it once made.
    virtual FileSystemInfo fileSystemOf(const QString &folder) const = 0;
    // Tries once, without waiting, to hold folder for the caller alone: nothing when another
    // holder has it. Where the folder cannot be locked the hold is given but keeps nobody out.
    virtual std::unique_ptr<Hold> hold(const QString &folder) = 0;
    // Waits until everything written into the folders is on the device; the first folder whose
    // device could not be flushed, nothing when all are.
    virtual std::optional<QString> flush(const QStringList &folders) = 0;
};

// The system's own file systems: folder locks, the system's word for their type, a flush of
// each device the folders lie on.
class SystemFileSystem : public DestinationFileSystem {
public:
    FileSystemInfo fileSystemOf(const QString &folder) const override;
    std::unique_ptr<Hold> hold(const QString &folder) override;
    std::optional<QString> flush(const QStringList &folders) override;
};
