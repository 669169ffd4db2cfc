#include "core/FileOps.h"

#include "core/Failure.h"
#include "platform/NativeNames.h"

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

using FileOps::toFsPath;

namespace {

int errnoOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

bool isFolder(const QString &path)
{
    std::error_code ec;
    return std::filesystem::is_directory(toFsPath(path), ec);
}

// A source that has vanished is a missing file (53), never a missing destination path.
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
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_dev),
            quint64(st.st_ino)};
}
#endif

// The state of an open file now.
FileOps::FileStamp currentStamp(QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::fstat(file.handle(), &st) == 0)
        return stampOf(st);
    return {};
#else
    const QFileInfo info(file.fileName());
    return {info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000, 0, 0};
#endif
}

struct OpenedFile {
    std::unique_ptr<QFile> file;
    FileOps::FileStamp stamp;
};

// Opens a file for reading only when it is a regular file, and never blocks on the way: a
// FIFO or a device under a picture's name must not hang the run.
OpenedFile openForReading(const QString &path)
{
    OpenedFile opened{std::make_unique<QFile>(path), {}};
#ifdef Q_OS_UNIX
    const QByteArray native = NativeNames::toNative(path);
    struct stat st;
    errno = 0;
    if (::stat(native.constData(), &st) != 0)
        throwOpenForReadFailure(path);
    if (!S_ISREG(st.st_mode))
        throw notARegularFile(path);
    errno = 0;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throwOpenForReadFailure(path);
    // What was opened need not be what was looked at: check the descriptor itself.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw notARegularFile(path);
    }
    // A regular file never blocks; plain reads from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!opened.file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Failure::forFile(DeviceIoError, path);
    }
    opened.stamp = stampOf(st);
#else
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        throw notARegularFile(path);
    errno = 0;
    if (!opened.file->open(QIODevice::ReadOnly))
        throwOpenForReadFailure(path);
    opened.stamp = currentStamp(*opened.file);
#endif
    return opened;
}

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
    if (isFolder(target))
        return Failure::forFile(FolderInTheWay, target, source);
    return Failure::fromErrno(err, target, source);
}

bool pathExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    std::error_code ec;
    return std::filesystem::symlink_status(toFsPath(path), ec).type() != std::filesystem::file_type::not_found
        && !ec;
}

bool isPlainFile(const QString &path)
{
    return QFileInfo(path).isFile();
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
    std::error_code ec;
    // Something other than a folder standing there means the path leads to no folder, as
    // when a folder on the way is a file.
    if (!std::filesystem::create_directory(toFsPath(path), ec) && ec)
        throw Failure::fromErrno(ec.value() == EEXIST ? ENOTDIR : ec.value(), path);
}

bool isSameFile(const QString &a, const QString &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(toFsPath(a), toFsPath(b), ec) && !ec;
}

QByteArray readWholeFile(const QString &path)
{
    const OpenedFile in = openForReading(path);
    QByteArray data = in.file->readAll();
    if (in.file->error() != QFileDevice::NoError)
        throw Failure::forFile(DeviceIoError, path);
    if (data.size() != in.stamp.size || currentStamp(*in.file) != in.stamp)
        throw changedWhileRead(path);
    return data;
}

FileReader::FileReader(const QString &path) : m_path(path)
{
    OpenedFile opened = openForReading(path);
    m_file = std::move(opened.file);
    m_stamp = opened.stamp;
}

FileReader::~FileReader() = default;

qint64 FileReader::size() const
{
    return m_file->size();
}

qint64 FileReader::readAt(qint64 offset, char *buffer, qint64 count)
{
    if (!m_file->seek(offset))
        return 0;
    qint64 done = 0;
    while (done < count) {
        const qint64 n = m_file->read(buffer + done, count - done);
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
    const qsizetype have = bytes.size();
    bytes.resize(qsizetype(std::max<qint64>(have, m_stamp.size)));
    bytes.resize(have + qsizetype(readAt(have, bytes.data() + have, bytes.size() - have)));
    if (bytes.size() != m_stamp.size)
        throw changedWhileRead(m_path);
    checkUnchanged();
}

void FileReader::checkUnchanged() const
{
    if (currentStamp(*m_file) != m_stamp)
        throw changedWhileRead(m_path);
}

} // namespace FileOps
