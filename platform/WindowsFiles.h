#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The Windows file calls the file layer is built on: exclusive creation, whole writes, the
// renames that publish a staged file, the flush of a file already written, and a file's
// identity. Paths are Qt's (either separator); names go to the system as UTF-16. Errors are
// given as the errno values the rest of the program speaks.
namespace WindowsFiles {

using Handle = void *;

// The errno value for a Windows error code.
int errnoOf(unsigned long windowsError);

// Creates path for writing only if nothing stands there (CREATE_NEW); nullptr and err
// (EEXIST when something does) otherwise.
Handle createNew(const QString &path, int &err);
// Writes every byte at the file's end; false and err when not all reached it.
bool writeAll(Handle file, const char *data, qint64 size, int &err);
// The file's size now, or -1.
qint64 sizeOf(Handle file);
// Waits until the file's bytes are on the device.
bool flush(Handle file, int &err);
bool close(Handle file, int &err);
bool remove(const QString &path);

// Renames from to to only when nothing stands at to: false with err EEXIST when something does.
bool renameNoReplace(const QString &from, const QString &to, int &err);
// Puts replacement in target's place, which keeps target's attributes and rights.
bool replace(const QString &replacement, const QString &target, int &err);

// Windows flushes files, not file systems (a volume's flush is for administrators only): the
// files published since the last flush of their folder are kept, to be flushed one by one.
void published(const QString &path);
// Flushes each published file that lies directly in one of the folders (a file gone since
// counts as done): the folder, as given, of the first that failed; nothing when all did.
std::optional<QString> flushPublishedIn(const QStringList &folders);

// The file's volume and number, which name it whatever path leads to it.
struct Identity {
    quint64 volume = 0;
    quint64 index = 0;
};
bool identityOf(const QString &path, Identity &identity);
bool identityOf(Handle file, Identity &identity);

} // namespace WindowsFiles
