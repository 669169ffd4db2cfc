#include "FileOps.h"

#include "Failure.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

std::filesystem::path toFsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

int errnoOr(int fallback)
{
    return errno != 0 ? errno : fallback;
}

[[noreturn]] void throwSaveFailure(const QSaveFile &file, int err, const QString &path, const QString &source)
{
    if (err == 0) {
        switch (file.error()) {
        case QFileDevice::ResourceError: err = ENOSPC; break;
        case QFileDevice::PermissionsError: err = EACCES; break;
        case QFileDevice::OpenError: err = ENOENT; break;
        default: err = EIO; break;
        }
    }
    throw Failure::fromErrno(err, path, source);
}

// A source that has vanished is a missing file (53), never a missing destination path.
[[noreturn]] void throwOpenForReadFailure(const QString &path)
{
    const int err = errnoOr(ENOENT);
    if (err == ENOENT || err == ENOTDIR)
        throw Failure::forFile(FileNotFound, path);
    throw Failure::fromErrno(err, path);
}

constexpr qint64 CopyChunk = 1 << 20;

// Writes to path atomically what fill hands to the writer it is given, a chunk at a time; a
// failure names reportedPath.
template <typename Fill>
void writeAtomic(const QString &path, const QString &reportedPath, const QString &source, Fill &&fill)
{
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        throwSaveFailure(file, errno, reportedPath, source);
    fill([&](const QByteArray &chunk) {
        errno = 0;
        if (file.write(chunk) != chunk.size())
            throwSaveFailure(file, errnoOr(0), reportedPath, source);
    });
    errno = 0;
    if (!file.commit())
        throwSaveFailure(file, errnoOr(0), reportedPath, source);
}

void writeAtomic(const QString &path, const QByteArray &data, const QString &reportedPath, const QString &source)
{
    writeAtomic(path, reportedPath, source, [&](const auto &write) { write(data); });
}

// Copies from into path atomically; a failure to write names reportedPath.
void copyAtomic(const QString &from, const QString &path, const QString &reportedPath, const QString &source)
{
    QFile in(from);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly))
        throwOpenForReadFailure(from);
    writeAtomic(path, reportedPath, source, [&](const auto &write) {
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(CopyChunk);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                throw Failure::forFile(DeviceIoError, from);
            write(chunk);
        }
    });
}

// Hidden from the file lists; random so that no file of the user's is ever replaced.
QString stagedNameFor(const QString &target)
{
    const QFileInfo info(target);
    return info.path() + QLatin1Char('/') + QLatin1Char('.') + info.fileName() + QLatin1Char('.')
        + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
}

// A saved file that replaces another keeps its permissions, as a save in place does.
void keepPermissions(const QString &target, const QString &staged)
{
    const QFileInfo existing(target);
    if (existing.isFile())
        QFile::setPermissions(staged, existing.permissions());
}

} // namespace

namespace FileOps {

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

void createFolder(const QString &path)
{
    std::error_code ec;
    if (!std::filesystem::create_directory(toFsPath(path), ec) && ec)
        throw Failure::fromErrno(ec.value(), path);
}

void saveFileAtomic(const QString &path, const QByteArray &data, const QString &source)
{
    writeAtomic(path, data, path, source);
}

StagedFile StagedFile::stage(const QString &target, const QByteArray &data, const QString &source)
{
    const QString staged = stagedNameFor(target);
    writeAtomic(staged, data, target, source);
    keepPermissions(target, staged);
    return StagedFile(target, staged, source);
}

StagedFile StagedFile::stageCopy(const QString &from, const QString &target, const QString &source)
{
    const QString staged = stagedNameFor(target);
    copyAtomic(from, staged, target, source);
    keepPermissions(target, staged);
    return StagedFile(target, staged, source);
}

StagedFile::StagedFile(StagedFile &&other) noexcept
    : m_target(std::move(other.m_target)), m_staged(std::exchange(other.m_staged, QString())),
      m_source(std::move(other.m_source))
{
}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept
{
    if (this != &other) {
        discard();
        m_target = std::move(other.m_target);
        m_staged = std::exchange(other.m_staged, QString());
        m_source = std::move(other.m_source);
    }
    return *this;
}

StagedFile::~StagedFile()
{
    discard();
}

void StagedFile::discard() noexcept
{
    if (m_staged.isEmpty())
        return;
    // Best effort: a leftover hidden file is harmless, and there is no one to tell here.
    std::error_code ec;
    std::filesystem::remove(toFsPath(m_staged), ec);
    m_staged.clear();
}

void StagedFile::publish()
{
    std::error_code ec;
    std::filesystem::rename(toFsPath(m_staged), toFsPath(m_target), ec);
    if (ec)
        throw Failure::fromErrno(ec.value(), m_target, m_source);
    m_staged.clear();
}

bool isSameFile(const QString &a, const QString &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(toFsPath(a), toFsPath(b), ec) && !ec;
}

void copyFileAtomic(const QString &from, const QString &to)
{
    if (isSameFile(from, to))
        return;
    copyAtomic(from, to, to, Failure::defaultSource());
}

QByteArray readWholeFile(const QString &path)
{
    QFile in(path);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly))
        throwOpenForReadFailure(path);
    QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError)
        throw Failure::forFile(DeviceIoError, path);
    return data;
}

FileReader::FileReader(const QString &path) : m_path(path), m_file(std::make_unique<QFile>(path))
{
    errno = 0;
    if (!m_file->open(QIODevice::ReadOnly))
        throwOpenForReadFailure(path);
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
    bytes.resize(qsizetype(std::max<qint64>(have, size())));
    bytes.resize(have + qsizetype(readAt(have, bytes.data() + have, bytes.size() - have)));
}

} // namespace FileOps
