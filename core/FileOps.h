#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QFile;

// File services of the conversion: every failure is thrown as a Failure; every file written
// goes through an atomic save, so a failure never leaves a half-written file behind. A write
// counts only when every byte reached the file; otherwise the old file stays as it was.
namespace FileOps {

// True when anything (a folder, a file, even a dangling link) stands at the path.
bool pathExists(const QString &path);
bool isPlainFile(const QString &path);
// True when a FIFO, a device or a socket stands at the path, links followed: reading one can
// block, or never end.
bool isSpecialFile(const QString &path);
// Creates one folder level; a missing parent, or a file where the folder or a parent should
// be, is the path-not-found failure.
void createFolder(const QString &path);
// Whether a write waits until its bytes are on the device. Files that can be made again
// (thumbnails, copies) only need their bytes in the file; the page and the settings, which may
// hold the user's own work, are synced so a crash right after the save cannot empty them.
enum class Durability { InFile, OnDevice };

// Replaces the file at path with data, atomically, synced to the device.
void saveFileAtomic(const QString &path, const QByteArray &data, const QString &source = QStringLiteral("Thumbwright"));

// What identifies one state of a file: it has changed when any of these differs.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp &) const = default;
};

// A file written in full beside its target under a short hidden name of this program's own
// (see isStagingName), that takes its target's place later with one rename: the bytes can be
// written on any thread while the files still appear in the order chosen. Dropped before
// publish(), the staged file is removed; so is every staged file of the process when it is
// ended by a signal (removeAllStagedFiles).
class StagedFile {
public:
    StagedFile() = default;
    // Writes data atomically under the staged name; failures name the target.
    static StagedFile stage(const QString &target, const QByteArray &data, const QString &source,
                            Durability durability = Durability::InFile);
    // The same for a byte copy of the file at from. When expected is given, the file must
    // still be in that state; a file that differs, or changes while it is read, is failure 62
    // naming it, and nothing is staged.
    static StagedFile stageCopy(const QString &from, const QString &target, const QString &source,
                                const std::optional<FileStamp> &expected = std::nullopt);
    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    ~StagedFile();

    bool isStaged() const { return !m_staged.isEmpty(); }
    // Gives the staged file its target's name, replacing what stood there. Throws Failure.
    void publish();
    // The same, but the file standing at the target is first renamed to backup (a name that
    // must be free); when the publish then fails, it is put back.
    void publishKeepingOld(const QString &backup);

private:
    StagedFile(QString target, QString staged, QString source)
        : m_target(std::move(target)), m_staged(std::move(staged)), m_source(std::move(source))
    {
    }
    void discard() noexcept;
    QString m_target;
    QString m_staged;
    QString m_source;
};

// True for the names this program gives its staged files, and for the temporary names of
// those while they are written: nothing else matches.
bool isStagingName(const QString &fileName);
// Removes the staged files an earlier run left in folder (one that was ended before it could
// remove them). Files of any other name, and those this process is still writing, stay.
void removeLeftoverStagedFiles(const QString &folder);
// Removes every staged file of this process and refuses new ones: the program is ending. Not
// for a signal handler itself, but safe from any thread.
void removeAllStagedFiles();

// Byte copy of a file, atomically. Copying a file onto itself is a no-op.
void copyFileAtomic(const QString &from, const QString &to);
// Reads a whole file; a missing file is failure 53, anything but a regular file 481.
QByteArray readWholeFile(const QString &path);

// Reads a file in parts, by offset. It is opened without blocking (a FIFO or a device never
// hangs the caller) and only when it is a regular file. Failures as readWholeFile's.
class FileReader {
public:
    explicit FileReader(const QString &path);
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;
    qint64 size() const;
    // The file's state when it was opened.
    const FileStamp &stamp() const { return m_stamp; }
    // Up to count bytes at offset into buffer; fewer only at the end of the file.
    qint64 readAt(qint64 offset, char *buffer, qint64 count);
    // Appends the rest of the file to bytes, which hold its start. A file that changed since
    // it was opened is failure 62.
    void readRest(QByteArray &bytes);
    // Throws failure 62 when the file is no longer in the state it was opened in.
    void checkUnchanged() const;

private:
    QString m_path;
    std::unique_ptr<QFile> m_file;
    FileStamp m_stamp;
};
// True when both paths name the same existing file.
bool isSameFile(const QString &a, const QString &b);

} // namespace FileOps
