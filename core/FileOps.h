#pragma once

#include "core/Failure.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <memory>

class QFile;

// File services of the conversion: every failure is thrown as a Failure. Files are written
// only through staging (core/StagedFile.h).
namespace FileOps {

// The path as the standard library's file functions take it.
std::filesystem::path toFsPath(const QString &path);
// A failed write or rename at target: a folder standing there is told as such, whatever the
// system said.
Failure writeFailure(int err, const QString &target, const QString &source);

// True when anything (a folder, a file, even a dangling link) stands at the path.
bool pathExists(const QString &path);
bool isPlainFile(const QString &path);
// True when a FIFO, a device or a socket stands at the path, links followed: reading one can
// block, or never end.
bool isSpecialFile(const QString &path);
// Creates one folder level; a missing parent, or a file where the folder or a parent should
// be, is the path-not-found failure.
void createFolder(const QString &path);
// Creates the folder and every missing folder above it (as mkdir -p); a failure names the
// first level that could not be made.
void createFolders(const QString &path);

// What identifies one state of a file: it has changed when any of these differs.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp &) const = default;
};

// The state of the file at path now; a size of -1 when it cannot be looked up.
FileStamp currentStamp(const QString &path);

// Reads a whole file; a missing file is FileNotFound, anything but a regular file InvalidPicture.
QByteArray readWholeFile(const QString &path);

// Reads a file in parts, by offset. It is opened without blocking (a FIFO or a device never
// hangs the caller) and only when it is a regular file. Failures as readWholeFile's.
class FileReader {
public:
    explicit FileReader(const QString &path);
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;
    const QString &path() const { return m_path; }
    // The size when it was opened.
    qint64 size() const { return m_stamp.size; }
    // The file's state when it was opened.
    const FileStamp &stamp() const { return m_stamp; }
    // Up to count bytes at offset into buffer; fewer only at the end of the file.
    qint64 readAt(qint64 offset, char *buffer, qint64 count);
    // Appends the rest of the file to bytes, which hold its start. A file that changed since
    // it was opened is SourceChanged.
    void readRest(QByteArray &bytes);
    // Throws SourceChanged when the file is no longer in the state it was opened in.
    void checkUnchanged() const;
#ifdef Q_OS_UNIX
    // The open file, for a copy within the kernel.
    int descriptor() const { return m_fd; }
#endif

private:
    FileStamp currentStamp() const;
    // One read at offset: the bytes read, 0 at the end, -1 on failure.
    qint64 readSome(qint64 offset, char *buffer, qint64 count) const;

    QString m_path;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    std::unique_ptr<QFile> m_file;
#endif
    FileStamp m_stamp;
};
// True when both paths name the same existing file.
bool isSameFile(const QString &a, const QString &b);
// True when path names the file of that stamp (as it was opened).
bool isSameFile(const FileStamp &file, const QString &path);

} // namespace FileOps
