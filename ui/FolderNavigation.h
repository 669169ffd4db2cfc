#pragma once

#include <QString>

#include <functional>

class DriveList;
class FolderList;
class Volumes;

// Moves the folder list to folder. Throws Failure: DeviceUnavailable for a volume that is not
// ready, PathNotFound for a folder that does not exist, PermissionDenied for one that cannot
// be listed.
void openFolderOnVolume(FolderList &folders, const Volumes &volumes, const QString &folder);

// Where every drive and folder list starts: the process's current drive and folder, else the
// system drive and the top folder of the drive shown.
void startOnCurrentFolder(DriveList &drives, FolderList &folders, const Volumes &volumes);

// The change of a drive list: the folder list follows the drive. A drive that is not ready
// is reported; after any failure the drive list falls back to the system drive, which counts
// as a change again and so moves the folder list there.
void followDriveChange(DriveList &drives, FolderList &folders, const Volumes &volumes, const QString &root,
                       const std::function<void()> &reportNotReady);
