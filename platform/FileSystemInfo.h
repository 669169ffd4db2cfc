#pragma once

#include <QString>

// What the file system that holds a path is; for a path not made yet, that of the nearest
// folder above it that exists.
struct FileSystemInfo {
    QString type;             // as the system names it ("ext4", "vfat", "exfat", "cifs", "fuseblk", "fuse.fusefat"...); empty when unknown
    int longestNameBytes = 0; // the longest name it takes, in bytes, as the system tells; 0 when it does not
};

FileSystemInfo fileSystemOf(const QString &path);
