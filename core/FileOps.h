#pragma once

#include <QByteArray>
#include <QString>

// File services of the conversion: every failure is thrown as a Failure; every file written
// goes through an atomic save, so a failure never leaves a half-written file behind.
namespace FileOps {

// True when anything (a folder, a file, even a dangling link) stands at the path.
bool pathExists(const QString &path);
bool isPlainFile(const QString &path);
// Creates one folder level; a missing parent is the path-not-found failure.
void createFolder(const QString &path);
// Replaces the file at path with data, atomically.
void saveFileAtomic(const QString &path, const QByteArray &data, const QString &source = QStringLiteral("Thumbwright"));
// Byte copy of a file, atomically. Copying a file onto itself is a no-op.
void copyFileAtomic(const QString &from, const QString &to);
// Reads a whole file; a missing file is failure 53.
QByteArray readWholeFile(const QString &path);
// True when both paths name the same existing file.
bool isSameFile(const QString &a, const QString &b);

} // namespace FileOps
