/*
 * Wraps Win32 file calls so that callers pass Qt paths and mostly get errno values back. Each path
 * goes through native() on its way to the system, and a failed call usually ends in failWith(),
 * which turns the thread's last error into an errno. A file's bytes go through createNew,
 * writeAll, flush and close on one handle, which the caller owns until close. The set of published
 * paths is the only state shared between calls: published() adds to it, and flushPublishedIn()
 * takes out the files of the folders it is asked about, then flushes them.
 */
#include "platform/WindowsFiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace WindowsFiles {

namespace {

// Returned by value: used inside a call, the string lives until that full expression ends, so its
// c_str() stays valid for the call.
std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Returns false so that callers can write "call || failWith(err)". It must run right after the
// failed call, since another system call may overwrite the last error.
bool failWith(int &err)
{
    err = errnoOf(::GetLastError());
    return false;
}

} // namespace

int errnoOf(unsigned long windowsError)
{
    switch (windowsError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    // A file another program holds open gives the same errno as missing rights.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST: return ENODEV;
    default: return EIO;
    }
}

Handle createNew(const QString &path, int &err)
{
    // Others may read it meanwhile (a virus scanner does), never write it.
    HANDLE file = ::CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failWith(err);
        return nullptr;
    }
    return file;
}

bool writeAll(Handle file, const char *data, qint64 size, int &err)
{
    // WriteFile takes a 32-bit length, so larger data goes in pieces: 2.5 GiB takes writes of 1, 1
    // and 0.5 GiB.
    constexpr qint64 LargestWrite = 1 << 30;
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, data, DWORD(std::min(size, LargestWrite)), &written, nullptr))
            return failWith(err);
        // Success with no bytes written would loop forever, so it ends here as a full disk.
        if (written == 0) {
            err = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

qint64 sizeOf(Handle file)
{
    LARGE_INTEGER size;
    return ::GetFileSizeEx(file, &size) ? qint64(size.QuadPart) : -1;
}

bool flush(Handle file, int &err)
{
    return ::FlushFileBuffers(file) || failWith(err);
}

bool close(Handle file, int &err)
{
    return ::CloseHandle(file) || failWith(err);
}

bool remove(const QString &path)
{
    return ::DeleteFileW(native(path).c_str());
}

// With no flags, an existing target makes the move fail instead of being overwritten.
bool renameNoReplace(const QString &from, const QString &to, int &err)
{
    return ::MoveFileExW(native(from).c_str(), native(to).c_str(), 0) || failWith(err);
}

// ReplaceFileW takes the target first, the reverse of this function's order. The target must
// already exist, no backup is kept, and failing to carry over its attributes or rights doesn't
// fail the call.
bool replace(const QString &replacement, const QString &target, int &err)
{
    return ::ReplaceFileW(native(target).c_str(), native(replacement).c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
        || failWith(err);
}

namespace {

std::mutex publishedMutex;
// Callers hold publishedMutex for as long as they use the set.
std::set<QString> &publishedPaths()
{
    static auto *paths = new std::set<QString>; // never destroyed: a worker may still publish
    return *paths;
}

bool flushWritten(const QString &path)
{
    // Only a handle with write access may flush; sharing everything leaves readers be.
    HANDLE file = ::CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A file deleted since has nothing left to flush; other open errors count as failure.
        return error == ERROR_FILE_NOT_FOUND;
    }
    const bool flushed = ::FlushFileBuffers(file);
    ::CloseHandle(file);
    return flushed;
}

} // namespace

void published(const QString &path)
{
    const std::lock_guard lock(publishedMutex);
    // Cleaned the same way as the folders in flushPublishedIn, so the two match as text:
    // "C:\out\.\a.jpg" is kept as "C:/out/a.jpg".
    publishedPaths().insert(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}

std::optional<QString> flushPublishedIn(const QStringList &folders)
{
    // When two spellings clean to the same folder, the first one given is reported.
    std::map<QString, QString> wanted; // each folder's clean form, and the folder as given
    for (const QString &folder : folders)
        wanted.emplace(QDir::cleanPath(QDir::fromNativeSeparators(folder)), folder);
    std::vector<std::pair<QString, QString>> taken; // each file, and its folder as given
    {
        // Held only while the set is searched, so publishing threads don't wait for the disk.
        const std::lock_guard lock(publishedMutex);
        std::set<QString> &paths = publishedPaths();
        for (auto it = paths.begin(); it != paths.end();) {
            // Compares the direct parent only: "C:/out/sub/b.jpg" stays in the set when just
            // "C:/out" is asked for.
            if (const auto folder = wanted.find(QFileInfo(*it).path()); folder != wanted.end()) {
                taken.emplace_back(*it, folder->second);
                it = paths.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto &[file, folder] : taken)
        if (!flushWritten(file))
            return folder;
    return std::nullopt;
}

bool identityOf(Handle file, Identity &identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info))
        return false;
    identity.volume = info.dwVolumeSerialNumber;
    // Widened before the shift, as the high half is only 32 bits: high 1 and low 2 give
    // 4294967298.
    identity.index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too. On failure identity is left as it was.
bool identityOf(const QString &path, Identity &identity)
{
    // No access asked: a file another program holds open still tells who it is.
    HANDLE file = ::CreateFileW(native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = identityOf(file, identity);
    ::CloseHandle(file);
    return known;
}

} // namespace WindowsFiles
