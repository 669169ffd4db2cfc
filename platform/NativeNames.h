#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// File names are bytes to the system; nearly always they are text in its encoding (UTF-8), but
// an archive made on an older system may hold names in another (Shift_JIS) that are not. Such
// a name keeps its real bytes in the QString form used for paths here: each byte that does not
// decode stands as one code point of U+DC80..U+DCFF, which no text holds, so the path still
// leads to the file. toNative() gives the bytes back; every call into the system with a path
// goes through it.
namespace NativeNames {

QString fromNative(const QByteArray &bytes);
QByteArray toNative(const QString &path);

// Text in the system's encoding that holds paths (the settings file), read and written as
// paths are, so a folder whose name is not text keeps its real bytes. On Windows, UTF-8 (a
// file that is not UTF-8 is read in the code page).
QString fromSystemText(const QByteArray &bytes);
QByteArray toSystemText(const QString &text);

// The process's command-line arguments after the program's name, by their real bytes, as
// the file browser takes names: a Shift_JIS name from "Open with" still leads to its file.
// Called once the application object is made (it takes its own options out of argv).
QStringList arguments(int argc, const char *const *argv);
// A path made absolute against the current folder (by its real bytes too), "." and ".."
// taken out, in native separators.
QString absolutePath(const QString &path);

// True when the name or path holds bytes that are not text.
bool hasRawBytes(const QString &path);

// A name as it is shown, and published: the name itself when it is text; else, when its bytes
// are Shift_JIS (Windows code page 932), decoded as such; else the name with each byte that
// does not decode shown as U+FFFD.
QString shownName(const QString &name);
// The same for each name of a path.
QString shownPath(const QString &path);
// Whether shownName() could decode the name (a text name always can).
bool isDecodable(const QString &name);
// A byte string decoded as Shift_JIS (Windows code page 932), or a null string when it is not.
QString decodeCp932(const QByteArray &bytes);

// The names in a folder of the given kind, by their real bytes; nothing when it cannot be read.
enum class EntryKind { Files, Folders };
QStringList entriesOf(const QString &folder, EntryKind kind);

// Names sorted as a file browser lists them: by their shown form, case-blind, in the
// language's order.
QStringList sortedAsShown(QStringList names);

// A local file's URL by the path's real bytes, and the path of one such URL (a file manager
// drops them so); an empty path for a URL that is not a local file.
QUrl fileUrl(const QString &path);
QString pathOfFileUrl(const QUrl &url);

// What a folder allows: to be listed, or not, or there is no folder.
enum class FolderAccess { Listable, NotListable, NotAFolder };
FolderAccess folderAccess(const QString &folder);

} // namespace NativeNames
