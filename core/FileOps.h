#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>

class QFile;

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
// A file written in full beside its target under a hidden, unique name, that takes its target's
// place later with one rename: the bytes can be written on any thread while the files still
// appear in the order chosen. Dropped before publish(), the staged file is removed.
class StagedFile {
public:
    StagedFile() = default;
    // Writes data atomically under the staged name; failures name the target.
    static StagedFile stage(const QString &target, const QByteArray &data, const QString &source);
    // The same for a byte copy of the file at from.
    static StagedFile stageCopy(const QString &from, const QString &target, const QString &source);
    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    ~StagedFile();

    bool isStaged() const { return !m_staged.isEmpty(); }
    // Gives the staged file its target's name, replacing what stood there. Throws Failure.
    void publish();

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

// Byte copy of a file, atomically. Copying a file onto itself is a no-op.
void copyFileAtomic(const QString &from, const QString &to);
// Reads a whole file; a missing file is failure 53.
QByteArray readWholeFile(const QString &path);

// Reads a file in parts, by offset. Failures as readWholeFile's.
class FileReader {
public:
    explicit FileReader(const QString &path);
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;
    qint64 size() const;
    // Up to count bytes at offset into buffer; fewer only at the end of the file.
    qint64 readAt(qint64 offset, char *buffer, qint64 count);
    // Appends the rest of the file to bytes, which hold its start.
    void readRest(QByteArray &bytes);

private:
    QString m_path;
    std::unique_ptr<QFile> m_file;
};
// True when both paths name the same existing file.
bool isSameFile(const QString &a, const QString &b);

} // namespace FileOps
