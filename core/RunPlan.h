#pragma once

#include "core/ImageList.h"

#include <QList>
#include <QString>
#include <QStringList>

// Two different pictures that would be written under one name in the destination.
struct NameClash {
    QString target;      // the thumbnail both would be written to
    QStringList sources; // the different source files, in list order
};

// What a run's list means for its files, worked out before anything is written: which
// entries would overwrite each other's thumbnail (and copy), and which entry reads a file
// an earlier entry of the same run writes.
struct RunPlan {
    // Per entry: the last earlier entry that writes the file this entry reads (its thumbnail
    // or its copy), or -1. The entry may be read only once that entry's files are in place.
    QList<int> waitsFor;
    QList<NameClash> clashes;
};

// Thumbnails go into thumbnailFolder; with copies, the originals into imageFolder. The same
// file listed twice is no clash, nor is a file that an earlier entry copies into the image
// folder and that is then listed from there. Names are compared case-blind, as the destination
// may lie on a file system that compares them so.
RunPlan planRun(const QList<ImageEntry> &entries, const QString &imageFolder, const QString &thumbnailFolder,
                bool copies);

// The refusal message: the clashes named with their files (the first few of many).
QString nameClashMessage(const QList<NameClash> &clashes);
