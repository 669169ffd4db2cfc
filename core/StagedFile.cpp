#include "core/StagedFile.h"

#include "core/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using FileOps::toFsPath;

namespace {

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
    throw FileOps::writeFailure(err, path, source);
}

// Makes sure written bytes are on the device, where the system can tell; a failure here is a
// failed write like any other.
void syncToDisk(QSaveFile &file, const QString &reportedPath, const QString &source)
{
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
        throwSaveFailure(file, errno, reportedPath, source);
#else
    Q_UNUSED(file);
    Q_UNUSED(reportedPath);
    Q_UNUSED(source);
#endif
}

// Commits a staged file's save, unless the program is ending: then nothing more may appear.
bool commitStaged(QSaveFile &file);

constexpr qint64 CopyChunk = 1 << 20;

// Writes to path (a staged name, which nothing else uses) atomically what fill hands to the
// writer it is given, a chunk at a time; a failure names reportedPath. The write counts only
// when every byte reached the file and the file holds exactly them.
template <typename Fill>
void writeAtomic(const QString &path, const QString &reportedPath, const QString &source, FileOps::Durability durability,
                 Fill &&fill)
{
    QSaveFile file(path);
    errno = 0;
    // Unbuffered: a write that does not reach the file fails right here, not in a flush inside
    // commit(), whose failure Qt may still report as success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throwSaveFailure(file, errno, reportedPath, source);
    qint64 written = 0;
    fill([&](const char *data, qint64 size) {
        errno = 0;
        if (file.write(data, size) != size)
            throwSaveFailure(file, errno, reportedPath, source);
        written += size;
    });
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        throwSaveFailure(file, errno, reportedPath, source);
    if (durability == FileOps::Durability::OnDevice)
        syncToDisk(file, reportedPath, source);
    errno = 0;
    const bool committed = commitStaged(file);
    const int err = errno;
    std::error_code ec;
    const auto size = committed ? std::filesystem::file_size(toFsPath(path), ec) : 0;
    if (!committed || file.error() != QFileDevice::NoError || ec || qint64(size) != written) {
        std::filesystem::remove(toFsPath(path), ec);
        throwSaveFailure(file, err, reportedPath, source);
    }
}

// Copies from into path atomically; a failure to write names reportedPath. A source not in the
// expected state, or one that changes while it is read, is a failure naming it.
void copyAtomic(const QString &from, const QString &path, const QString &reportedPath, const QString &source,
                const std::optional<FileOps::FileStamp> &expected)
{
    FileOps::FileReader in(from);
    if (expected && in.stamp() != *expected)
        throw Failure::forFile(SourceChanged, from);
    writeAtomic(path, reportedPath, source, FileOps::Durability::InFile, [&](const auto &write) {
        std::vector<char> buffer(size_t(std::min<qint64>(CopyChunk, std::max<qint64>(in.stamp().size, 1))));
        qint64 total = 0;
        for (;;) {
            const qint64 n = in.readAt(total, buffer.data(), qint64(buffer.size()));
            if (n == 0)
                break;
            write(buffer.data(), n);
            total += n;
        }
        if (total != in.stamp().size)
            throw Failure::forFile(SourceChanged, from);
        in.checkUnchanged();
    });
}

// Staged names: ".tw", eight of [0-9a-z], ".part"; while QSaveFile writes one, its temporary
// name adds "." and six letters or digits. Short and fixed, so a staged name fits wherever
// its target's name does.
constexpr int StagedNameLength = 16;
constexpr int StagedTempLength = StagedNameLength + 7;
constexpr quint64 StagedNameValues = 2821109907456ULL; // 36^8

bool isLowerAlnum(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool isAlnum(QChar c)
{
    return isLowerAlnum(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Every staged file of the process, so that an ending program can remove them all.
class StagingRegistry {
public:
    static StagingRegistry &instance()
    {
        // Never destroyed: a signal may still want it while the program winds down.
        static StagingRegistry *registry = new StagingRegistry;
        return *registry;
    }

    // A fresh staged path in folder, held until release().
    QString claim(const QString &folder)
    {
        for (;;) {
            const QString name = QStringLiteral(".tw")
                + QString::number(QRandomGenerator::global()->generate64() % StagedNameValues, 36)
                      .rightJustified(8, QLatin1Char('0'))
                + QStringLiteral(".part");
            const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
            const std::lock_guard lock(m_mutex);
            if (m_ending)
                throw Failure(InternalError, Failure::standardDescription(InternalError));
            if (!m_paths.contains(path) && !FileOps::pathExists(path)) {
                m_paths.insert(path);
                return path;
            }
        }
    }

    void release(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        m_paths.erase(path);
    }

    bool holds(const QString &path)
    {
        const std::lock_guard lock(m_mutex);
        return m_paths.contains(path);
    }

    // Runs commit unless the program is ending. removeAll() waits for a commit under way, so
    // no staged file can appear once it has begun.
    template <typename Commit>
    bool commitUnlessEnding(Commit &&commit)
    {
        const std::shared_lock lock(m_commits);
        return !m_ending && commit();
    }

    void removeAll()
    {
        const std::unique_lock commits(m_commits);
        m_ending = true;
        const std::lock_guard lock(m_mutex);
        std::map<QString, std::set<QString>> byFolder;
        for (const QString &path : m_paths) {
            const QFileInfo info(path);
            byFolder[info.path()].insert(info.fileName());
        }
        for (const auto &[folder, names] : byFolder) {
            std::error_code ec;
            for (auto it = std::filesystem::directory_iterator(toFsPath(folder), ec);
                 !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
                const QString name = QString::fromStdU16String(it->path().filename().u16string());
                // The staged file itself, or the temporary it is being written under.
                if (FileOps::isStagingName(name) && names.contains(name.left(StagedNameLength))) {
                    std::error_code ignored;
                    std::filesystem::remove(it->path(), ignored);
                }
            }
        }
        m_paths.clear();
    }

private:
    std::mutex m_mutex;
    std::set<QString> m_paths;
    std::shared_mutex m_commits;
    std::atomic<bool> m_ending = false;
};

bool commitStaged(QSaveFile &file)
{
    return StagingRegistry::instance().commitUnlessEnding([&file] { return file.commit(); });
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

void saveFileAtomic(const QString &path, const QByteArray &data, const QString &source)
{
    StagedFile::stage(path, data, source, Durability::OnDevice).publish();
}

bool isStagingName(const QString &name)
{
    if (name.size() != StagedNameLength && name.size() != StagedTempLength)
        return false;
    if (!name.startsWith(QLatin1String(".tw")) || name.mid(11, 5) != QLatin1String(".part"))
        return false;
    for (int i = 3; i < 11; ++i)
        if (!isLowerAlnum(name[i]))
            return false;
    if (name.size() == StagedNameLength)
        return true;
    if (name[StagedNameLength] != QLatin1Char('.'))
        return false;
    for (int i = StagedNameLength + 1; i < StagedTempLength; ++i)
        if (!isAlnum(name[i]))
            return false;
    return true;
}

void removeLeftoverStagedFiles(const QString &folder)
{
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(toFsPath(folder), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        std::error_code typeError;
        if (!isStagingName(name) || !it->is_regular_file(typeError) || it->is_symlink(typeError))
            continue;
        if (StagingRegistry::instance().holds(QDir::cleanPath(folder + QLatin1Char('/') + name.left(StagedNameLength))))
            continue;
        // Best effort: one that cannot be removed is hidden and harms nothing.
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
}

void removeAllStagedFiles()
{
    StagingRegistry::instance().removeAll();
}

namespace {

// Claims a staged name beside target and has write fill it; the name is given up again when
// the write fails.
template <typename Write>
QString stageWith(const QString &target, Write &&write)
{
    const QString staged = StagingRegistry::instance().claim(QFileInfo(target).path());
    auto release = qScopeGuard([&staged] { StagingRegistry::instance().release(staged); });
    write(staged);
    keepPermissions(target, staged);
    release.dismiss();
    return staged;
}

} // namespace

StagedFile StagedFile::stage(const QString &target, const QByteArray &data, const QString &source,
                             Durability durability)
{
    const QString staged = stageWith(target, [&](const QString &path) {
        writeAtomic(path, target, source, durability, [&](const auto &write) { write(data.constData(), data.size()); });
    });
    return StagedFile(target, staged, source);
}

StagedFile StagedFile::stageCopy(const QString &from, const QString &target, const QString &source,
                                 const std::optional<FileStamp> &expected)
{
    const QString staged =
        stageWith(target, [&](const QString &path) { copyAtomic(from, path, target, source, expected); });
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
    // Best effort: a leftover is removed by the next run into the folder.
    std::error_code ec;
    std::filesystem::remove(toFsPath(m_staged), ec);
    StagingRegistry::instance().release(m_staged);
    m_staged.clear();
}

void StagedFile::publish()
{
    std::error_code ec;
    std::filesystem::rename(toFsPath(m_staged), toFsPath(m_target), ec);
    if (ec)
        throw writeFailure(ec.value(), m_target, m_source);
    StagingRegistry::instance().release(m_staged);
    m_staged.clear();
}

void StagedFile::publishKeepingOld(const QString &backup)
{
    std::error_code ec;
    std::filesystem::rename(toFsPath(m_target), toFsPath(backup), ec);
    if (ec)
        throw writeFailure(ec.value(), backup, m_source);
    try {
        publish();
    } catch (const Failure &) {
        // The old file goes back to its name; the failure is the publish's.
        std::error_code ignored;
        std::filesystem::rename(toFsPath(backup), toFsPath(m_target), ignored);
        throw;
    }
}

void copyFileAtomic(const QString &from, const QString &to)
{
    if (isSameFile(from, to))
        return;
    StagedFile::stageCopy(from, to, Failure::defaultSource()).publish();
}

} // namespace FileOps
