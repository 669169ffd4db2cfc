/*
 * Examines, opens and reads files and creates folders, turning what the system reports into
 * Failure. A FileReader opens its file and records a stamp of it; readAt() then repeats the
 * platform's readSome() until it has enough, and readRest() checks size and stamp at the end, so a
 * file that changed meanwhile is refused. The yes-or-no questions about a path answer false on a
 * system error instead of throwing.
 */
#include "core/FileOps.h"

#include "core/Failure.h"
#include "platform/NativeNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "platform/WindowsFiles.h"
#endif

using FileOps::toFsPath;

namespace {

// Callers clear errno before the call they check, so a call that fails without setting it yields
// the fallback and not a stale value.
int errnoOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

bool isFolder(const QString &path)
{
    std::error_code ec;
    return std::filesystem::is_directory(toFsPath(path), ec);
}

// A source that has vanished is FileNotFound, never a missing destination path.
[[noreturn]] void throwOpenForReadFailure(const QString &path)
{
    const int err = errnoOr(ENOENT);
    if (err == ENOENT || err == ENOTDIR)
        throw Failure::forFile(FileNotFound, path);
    throw Failure::fromErrno(err, path);
}

Failure notARegularFile(const QString &path)
{
    return Failure::forFile(InvalidPicture, path);
}

Failure changedWhileRead(const QString &path)
{
    return Failure::forFile(SourceChanged, path);
}

#ifdef Q_OS_UNIX
FileOps::FileStamp stampOf(const struct stat &st)
{
    // The time is in nanoseconds: 2 s and 5 ns give 2000000005.
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_dev),
            quint64(st.st_ino)};
}
#endif

#ifdef Q_OS_UNIX
// Opens a file for reading only when it is a regular file, and never blocks on the way: a
// FIFO or a device under a picture's name must not hang the run.
int openForReading(const QString &path, FileOps::FileStamp &stamp)
{
    const QByteArray native = NativeNames::toNative(path);
    struct stat st;
    errno = 0;
    if (::stat(native.constData(), &st) != 0)
        throwOpenForReadFailure(path);
    // Looked at before opening, since opening a device can already act on it. O_NONBLOCK below
    // covers a FIFO that takes the file's place between the two calls.
    if (!S_ISREG(st.st_mode))
        throw notARegularFile(path);
    errno = 0;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throwOpenForReadFailure(path);
    // What was opened need not be what was looked at: check the descriptor itself.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // The descriptor had to be closed by hand: the FileReader constructor is still running, so
        // its destructor will not.
        throw notARegularFile(path);
    }
    // A regular file never blocks; plain reads from here on (no other status flag was set).
    ::fcntl(fd, F_SETFL, 0);
    // Taken from the descriptor, not from the first look, so it describes the file that is really
    // read.
    stamp = stampOf(st);
    return fd;
}
#else
// The state of an open file now.
FileOps::FileStamp currentStamp(QFile &file)
{
    const QFileInfo info(file.fileName());
    // Milliseconds are scaled to nanoseconds, the unit stampOf() uses. The last two fields stay 0
    // unless Windows can tell the file's identity.
    FileOps::FileStamp stamp{info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000, 0, 0};
#ifdef Q_OS_WIN
    WindowsFiles::Identity identity;
    if (WindowsFiles::identityOf(file.fileName(), identity)) {
        stamp.device = identity.volume;
        stamp.inode = identity.index;
    }
#endif
    return stamp;
}
#endif

} // namespace

namespace FileOps {

std::filesystem::path toFsPath(const QString &path)
{
#ifdef Q_OS_UNIX
    // By the name's real bytes, also where they are not text.
    return std::filesystem::path(NativeNames::toNative(path).toStdString());
#else
    return std::filesystem::path(path.toStdU16String());
#endif
}

Failure writeFailure(int err, const QString &target, const QString &source)
{
    // Asked first, because a folder in the way can surface under several codes, which fromErrno()
    // would report as something else, such as EACCES as PermissionDenied.
    if (isFolder(target))
        return Failure::forFile(FolderInTheWay, target, source);
    return Failure::fromErrno(err, target, source);
}

bool pathExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    std::error_code ec;
    // Links are not followed, so a link whose target is gone still exists. An error other than
    // absence gives a type that is not not_found either; the test of ec makes that false.
    return std::filesystem::symlink_status(toFsPath(path), ec).type() != std::filesystem::file_type::not_found
        && !ec;
}

bool isPlainFile(const QString &path)
{
    // By the name's real bytes: a page in a folder from an old archive is there too.
    std::error_code ec;
    return std::filesystem::is_regular_file(toFsPath(path), ec);
}

bool isSpecialFile(const QString &path)
{
    using std::filesystem::file_type;
    std::error_code ec;
    const file_type type = std::filesystem::status(toFsPath(path), ec).type();
    return !ec
        && (type == file_type::fifo || type == file_type::block || type == file_type::character
            || type == file_type::socket);
}

void createFolder(const QString &path)
{
    // A folder that already exists is no error: the call returns false and leaves ec clear. EEXIST
    // is passed on as ENOTDIR so that it becomes PathNotFound; as it is, it would become
    // PermissionDenied.
    std::error_code ec;
    // Something other than a folder standing there means the path leads to no folder, as
    // when a folder on the way is a file.
    if (!std::filesystem::create_directory(toFsPath(path), ec) && ec)
        throw Failure::fromErrno(ec.value() == EEXIST ? ENOTDIR : ec.value(), path);
}

void createFolders(const QString &path)
{
    // Climbs to the nearest level that exists, collecting the missing ones outermost first, as
    // each needs its parent. With only /a there, /a/b/c gives /a/b, then /a/b/c.
    QStringList missing;
    for (QString level = QDir::cleanPath(path); !pathExists(level);) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        // The topmost level is its own parent; without this stop a missing one would keep the loop
        // going forever.
        if (parent == level)
            break;
        level = parent;
    }
    for (const QString &level : missing)
        createFolder(level);
}

bool isSameFile(const QString &a, const QString &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(toFsPath(a), toFsPath(b), ec) && !ec;
}

FileStamp currentStamp(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(NativeNames::toNative(path).constData(), &st) != 0)
        return {};
    return stampOf(st);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000, 0, 0};
#endif
}

bool isSameFile(const FileStamp &file, const QString &path)
{
#ifdef Q_OS_UNIX
    // Only device and inode count, so the file is recognised under another name or through a link,
    // and after its size or time changed. A path that cannot be examined, such as a copy not made
    // yet, is not the same file.
    struct stat st;
    return ::stat(NativeNames::toNative(path).constData(), &st) == 0 && quint64(st.st_dev) == file.device
        && quint64(st.st_ino) == file.inode;
#elif defined(Q_OS_WIN)
    WindowsFiles::Identity identity;
    return WindowsFiles::identityOf(path, identity) && identity.volume == file.device && identity.index == file.inode;
#else
    Q_UNUSED(file);
    Q_UNUSED(path);
    return false;
#endif
}

QByteArray readWholeFile(const QString &path)
{
    FileReader in(path);
    QByteArray data;
    in.readRest(data);
    return data;
}

#ifdef Q_OS_UNIX
FileReader::FileReader(const QString &path) : m_path(path)
{
    m_fd = openForReading(path, m_stamp);
}

FileReader::~FileReader()
{
    ::close(m_fd);
}

qint64 FileReader::readSome(qint64 offset, char *buffer, qint64 count) const
{
    // pread() takes its offset with each call and leaves the descriptor's position alone. A signal
    // that interrupts it only means trying again; a short count is left to readAt().
    ssize_t n;
    do
        n = ::pread(m_fd, buffer, size_t(count), off_t(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

FileStamp FileReader::currentStamp() const
{
    // Asks the open descriptor, so it notices writes to this file but not another file renamed
    // over its path.
    struct stat st;
    if (::fstat(m_fd, &st) == 0)
        return stampOf(st);
    return {};
}
#else
FileReader::FileReader(const QString &path) : m_path(path), m_file(std::make_unique<QFile>(path))
{
    // A missing path passes this test on purpose of the first condition: open() below then fails
    // and it is told as FileNotFound.
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        throw notARegularFile(path);
    errno = 0;
    if (!m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throwOpenForReadFailure(path);
    m_stamp = ::currentStamp(*m_file);
}

FileReader::~FileReader() = default;

qint64 FileReader::readSome(qint64 offset, char *buffer, qint64 count) const
{
    return m_file->seek(offset) ? m_file->read(buffer, count) : 0;
}

FileStamp FileReader::currentStamp() const
{
    return ::currentStamp(*m_file);
}
#endif

qint64 FileReader::readAt(qint64 offset, char *buffer, qint64 count)
{
    // One read may bring less than asked: of 100 bytes, 60 may come first, then 40 from offset +
    // 60. A result below count therefore means the file ended.
    qint64 done = 0;
    while (done < count) {
        const qint64 n = readSome(offset + done, buffer + done, count - done);
        if (n < 0)
            throw Failure::forFile(DeviceIoError, m_path);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void FileReader::readRest(QByteArray &bytes)
{
    // The bytes passed in must be the file's first ones. With 4096 there and a stamped size of
    // 10000, 5904 are read from offset 4096; if the file has shrunk to 9000, the array ends at
    // 9000 and the failure is SourceChanged. More bytes than the stamped size are refused too.
    const qsizetype have = bytes.size();
    bytes.resize(qsizetype(std::max<qint64>(have, m_stamp.size)));
    bytes.resize(have + qsizetype(readAt(have, bytes.data() + have, bytes.size() - have)));
    if (bytes.size() != m_stamp.size)
        throw changedWhileRead(m_path);
    // The size test misses a file that grew or was rewritten at the same length, as no more than
    // the stamped size is read; the stamp's time can tell.
    checkUnchanged();
}

void FileReader::checkUnchanged() const
{
    if (currentStamp() != m_stamp)
        throw changedWhileRead(m_path);
}

} // namespace FileOps
