#pragma once

#include "core/FileOps.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

// Staging: every file is written in full under a short hidden name beside its target, checked,
// then renamed into place, so a failure or a kill never leaves a half-written file behind. A
// run's thumbnails and copies are written, where the system can, without any name, and named
// in one step. A write counts only when every byte reached the file; otherwise the old file
// stays as it was.
namespace FileOps {

// Whether a write waits until its bytes are on the device. Files that can be made again
// (thumbnails, copies) only need their bytes in the file, and the run that writes them flushes
// them all at once at its end (DestinationFileSystem::flush); the page and the settings, which may hold the
// user's own work, are synced one by one so a crash right after the save cannot empty them.
// A big file's writeback is started as it is closed; WritebackStarted starts every file's.
enum class Durability { InFile, WritebackStarted, OnDevice };

// Replaces the file at path with data, atomically, synced to the device.
void saveFileAtomic(const QString &path, const QByteArray &data, const QString &source = QStringLiteral("Thumbwright"));

// A file written in full beside its target under a short hidden name of this program's own
// (see isStagingName), or under none, that takes its target's place later with one rename or
// link: the bytes can be written on any thread while the files still appear in the order
// chosen. Dropped before publish(), the staged file is removed; so is every staged file of the
// process when it is ended by a signal (removeAllStagedFiles), and one without a name is gone
// with the process however it ends.
class StagedFile {
public:
    StagedFile() = default;
    // Writes data atomically under the staged name; failures name the target.
    static StagedFile stage(const QString &target, const QByteArray &data, const QString &source,
                            Durability durability = Durability::InFile);
    // The same for a byte copy of the file from reads (from its start), or of the file at
    // from. A file that changes while it is read is SourceChanged naming it, and nothing is staged.
    static StagedFile stageCopy(FileReader &from, const QString &target, const QString &source,
                                Durability durability = Durability::InFile);
    static StagedFile stageCopy(const QString &from, const QString &target, const QString &source);
    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    ~StagedFile();

    bool isStaged() const { return !m_staged.isEmpty() || m_unnamed >= 0; }
    // Gives the staged file its target's name, replacing what stood there. Throws Failure.
    void publish();

private:
    StagedFile(QString target, QString staged, int unnamed, QString source)
        : m_target(std::move(target)), m_staged(std::move(staged)), m_unnamed(unnamed), m_source(std::move(source))
    {
    }
    void discard() noexcept;
    // Names the unnamed file: true when it took its target's name, false when it took a staged
    // name to replace the file standing there.
    bool nameUnnamed();
    void rename();
    QString m_target;
    QString m_staged;
    int m_unnamed = -1; // the descriptor of a staged file without a name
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

} // namespace FileOps
