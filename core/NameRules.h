#pragma once

#include "core/ImageList.h"
#include "platform/FileSystemInfo.h"

#include <QList>
#include <QString>

#include <optional>

// Which names a destination's file system can hold. The Windows file systems (FAT, exFAT,
// NTFS, by the kernel's drivers or through FUSE) and Windows shares (CIFS/SMB), wherever they
// are mounted, refuse some characters, the device names (CON, NUL, COM1...) whatever their
// extension, and a name ending in a dot or a blank, and count a name's length in UTF-16
// units; the others take any name without a separator up to a number of bytes.
struct NameRules {
    bool windowsNames = false;
    int longest = 255;          // in UTF-16 units for Windows names, else in bytes of the system's encoding
};

// The rules of a file system as the system names its type, with the longest name it tells
// (0: not told).
NameRules nameRulesFor(const QString &fileSystemType, int longestNameBytes);
// The rules of a file system as the system tells it.
NameRules nameRulesFor(const FileSystemInfo &fileSystem);

// Why a file system with these rules cannot hold the name (the character at fault, the
// ending, the length); nothing when it can.
std::optional<QString> nameFault(const QString &name, const NameRules &rules);

// A photo whose thumbnail or copy the destination cannot hold under its name.
struct UnwritableName {
    QString photo; // the source file
    QString fault; // the name at fault and why
};

// Every entry's thumbnail name, and with copies its own name, checked against the rules of
// the folder each goes into; one finding per photo, in list order.
QList<UnwritableName> unwritableNames(const QList<ImageEntry> &entries, bool copies, const NameRules &thumbnailRules,
                                      const NameRules &copyRules);

// The refusal message: the photos named with what is at fault (the first few of many).
QString unwritableNamesMessage(const QList<UnwritableName> &names);
