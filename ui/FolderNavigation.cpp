/*
 * Keeps a folder list in step with a drive list. openFolderOnVolume turns the folder list's result
 * into a thrown Failure, and followDriveChange catches it, so a failed change of drive ends in a
 * fallback and not in an exception leaving the handler.
 */
#include "ui/FolderNavigation.h"

#include "core/Failure.h"
#include "platform/NativeNames.h"
#include "platform/Volumes.h"
#include "ui/DriveList.h"
#include "ui/FolderList.h"


void openFolderOnVolume(FolderList &folders, const Volumes &volumes, const QString &folder)
{
    const QString root = volumes.rootOf(folder);
    // A folder without a known root skips the readiness check and is left to setPath to judge.
    if (!root.isEmpty() && !volumes.isReady(root))
        throw Failure::forFile(DeviceUnavailable, folder);
    switch (folders.setPath(folder)) {
    case FolderList::OpenResult::NotFound:
        throw Failure::forFile(PathNotFound, folder);
    case FolderList::OpenResult::NotListable:
        throw Failure::forFile(PermissionDenied, folder);
    case FolderList::OpenResult::Opened:
    case FolderList::OpenResult::Unchanged:
        break;
    }
}

void startOnCurrentFolder(DriveList &drives, FolderList &folders, const Volumes &volumes)
{
    // By its real bytes: Qt's own current folder loses a Shift_JIS name.
    const QString cwd = NativeNames::absolutePath(QStringLiteral("."));
    const QString currentDrive = volumes.rootOf(cwd);
    if (currentDrive.isEmpty() || !drives.setDrive(currentDrive))
        drives.setDrive(volumes.systemDrive());
    if (folders.setPath(cwd) != FolderList::OpenResult::Opened)
        folders.setPath(drives.drive());
}

void followDriveChange(DriveList &drives, FolderList &folders, const Volumes &volumes, const QString &root,
                       const std::function<void()> &reportNotReady)
{
    try {
        openFolderOnVolume(folders, volumes, root);
    } catch (const Failure &failure) {
        if (failure.number() == DeviceUnavailable)
            reportNotReady();
        // When the system drive itself failed it is already shown, so setDrive reports no change
        // and the fallback cannot loop.
        drives.setDrive(volumes.systemDrive());
    }
}
