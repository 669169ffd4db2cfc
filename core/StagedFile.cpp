#include "core/StagedFile.h"

#include "core/Failure.h"
#include "platform/KernelCopy.h"
#include "platform/NativeNames.h"
#include "platform/UnnamedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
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
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "platform/WindowsFiles.h"
#endif

using FileOps::toFsPath;

namespace {

// A folder entry's name by its real bytes, as the paths here hold it: asked for as text, the
// standard library throws for a name that is not (a user's file from an old archive).
QString entryName(const std::filesystem::directory_entry &entry)
{
#ifdef Q_OS_UNIX
    return NativeNames::fromNative(QByteArray::fromStdString(entry.path().filename().native()));
#else
    return QString::fromStdWString(entry.path().filename().native());
#endif
}

constexpr qint64 CopyChunk = 1 << 20;
// Smaller files are left to the run's one flush at its end, unless asked: started one by one,
// their writeback costs more in all than that flush takes for all of them at once.
constexpr qint64 WritebackFrom = 1 << 20;

// The staged file being written: created exclusively under its staged name (which nothing else
// uses), so its bytes are the only ones in it. A failure names reportedPath; the file is
// removed unless it was closed whole.
class StagedWrite {
public:
    StagedWrite(const QString &reportedPath, const QString &source) : m_reportedPath(reportedPath), m_source(source) {}
    ~StagedWrite();
    // Creates the file at path; false when something already stands there, and another name
    // must be tried.
    bool create(const QString &path);
    // Creates the file without a name in folder; false where there is no such file (then one
    // with a name is made).
    bool createUnnamed(const QString &folder);
    // The descriptor of a finished unnamed file, now the caller's.
    int takeUnnamed();
    StagedWrite(const StagedWrite &) = delete;
    StagedWrite &operator=(const StagedWrite &) = delete;

    void write(const char *data, qint64 size);
    // Appends what in holds from offset on, within the kernel where it can; returns the bytes
    // copied, fewer than asked only at the end of in, or 0 when the kernel refuses such a copy
    // before the first byte (the caller then copies by reads and writes).
    qint64 copyFrom(FileOps::FileReader &in, qint64 offset, qint64 count);
    // Checks that the file holds exactly what was written and closes it; on the device first
    // when asked, otherwise its writeback is only started (the run flushes once at its end).
    void finish(FileOps::Durability durability);

private:
    [[noreturn]] void fail(int err) const { throw FileOps::writeFailure(err, m_reportedPath, m_source); }

    QString m_path;
    QString m_reportedPath;
    QString m_source;
    qint64 m_written = 0;
    bool m_done = false;
#ifdef Q_OS_UNIX
    int m_fd = -1;
    bool m_unnamed = false;
#else
    WindowsFiles::Handle m_file = nullptr;
#endif
};

// Creates a staged file, unless the program is ending: then nothing more may appear.
template <typename Create>
bool createUnlessEnding(Create &&create);

#ifdef Q_OS_UNIX
bool StagedWrite::create(const QString &path)
{
    const QByteArray native = NativeNames::toNative(path);
    int err = 0;
    const bool created = createUnlessEnding([&] {
        m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        err = errno;
        return m_fd >= 0;
    });
    if (!created && err == EEXIST)
        return false;
    if (!created)
        fail(err != 0 ? err : EINTR);
    m_path = path;
    return true;
}

bool StagedWrite::createUnnamed(const QString &folder)
{
    const QByteArray native = NativeNames::toNative(folder);
    m_unnamed = createUnlessEnding([&] {
        m_fd = UnnamedFile::create(native);
        return m_fd >= 0;
    });
    return m_unnamed;
}

int StagedWrite::takeUnnamed()
{
    return std::exchange(m_fd, -1);
}

StagedWrite::~StagedWrite()
{
    if (m_fd >= 0 && m_unnamed)
        UnnamedFile::close(m_fd);
    else if (m_fd >= 0)
        ::close(m_fd);
    if (!m_done && !m_path.isEmpty())
        ::unlink(NativeNames::toNative(m_path).constData());
}

void StagedWrite::write(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        data += n;
        size -= n;
        m_written += n;
    }
}

qint64 StagedWrite::copyFrom(FileOps::FileReader &in, qint64 offset, qint64 count)
{
    const KernelCopy::Outcome outcome = KernelCopy::copy(in.descriptor(), offset, m_fd, count);
    m_written += outcome.copied;
    if (outcome.error != 0 && !outcome.refused)
        fail(outcome.error);
    return outcome.copied;
}

void StagedWrite::finish(FileOps::Durability durability)
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        fail(errno);
    if (qint64(st.st_size) != m_written)
        fail(EIO);
    if (durability == FileOps::Durability::OnDevice) {
        if (::fsync(m_fd) != 0 && errno != EINVAL && errno != ENOTSUP)
            fail(errno);
    } else if (durability == FileOps::Durability::WritebackStarted || m_written >= WritebackFrom) {
#ifdef Q_OS_LINUX
        // Only starts the writeback: the device works while the run goes on, and the run's one
        // flush at its end has little left to wait for.
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }
    if (m_unnamed) {
        m_done = true; // stays open until it is named
        return;
    }
    const int fd = std::exchange(m_fd, -1);
    // Some file systems tell a failed write only when the file is closed.
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno);
    m_done = true;
}
#else
bool StagedWrite::create(const QString &path)
{
    int err = 0;
    const bool created = createUnlessEnding([&] {
        m_file = WindowsFiles::createNew(path, err);
        return m_file != nullptr;
    });
    if (!created && err == EEXIST)
        return false;
    if (!created)
        fail(err != 0 ? err : EINTR);
    m_path = path;
    return true;
}

bool StagedWrite::createUnnamed(const QString &)
{
    return false;
}

int StagedWrite::takeUnnamed()
{
    return -1;
}

StagedWrite::~StagedWrite()
{
    int ignored = 0;
    if (m_file != nullptr)
        WindowsFiles::close(m_file, ignored);
    if (!m_done && !m_path.isEmpty())
        WindowsFiles::remove(m_path);
}

void StagedWrite::write(const char *data, qint64 size)
{
    int err = 0;
    if (!WindowsFiles::writeAll(m_file, data, size, err))
        fail(err);
    m_written += size;
}

qint64 StagedWrite::copyFrom(FileOps::FileReader &, qint64, qint64)
{
    return 0;
}

void StagedWrite::finish(FileOps::Durability durability)
{
    int err = 0;
    if (WindowsFiles::sizeOf(m_file) != m_written)
        fail(EIO);
    // Windows has no writeback to start: what the run writes is flushed at its end.
    if (durability == FileOps::Durability::OnDevice && !WindowsFiles::flush(m_file, err))
        fail(err);
    if (!WindowsFiles::close(std::exchange(m_file, nullptr), err))
        fail(err);
    m_done = true;
}
#endif

// A file that replaces another keeps its permissions, as a save in place does. Done when it
// takes its name, on the thread that publishes: a lookup in the folder while the workers
// create their files there would only wait for them.
void keepPermissions(const QString &target, const QString &staged)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(NativeNames::toNative(target).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(NativeNames::toNative(staged).constData(), st.st_mode & 07777);
#else
    const QFileInfo existing(target);
    if (existing.isFile())
        QFile::setPermissions(staged, existing.permissions());
#endif
}

// Copies the file in holds into the staged write, within the kernel where the file systems
// allow it, else by reads and writes from where that stopped; a source that changes while it
// is read is a failure naming it.
void copyInto(StagedWrite &out, FileOps::FileReader &in, const QString &from)
{
    const qint64 size = in.stamp().size;
    qint64 total = out.copyFrom(in, 0, size);
    if (total < size) {
        // Refused, or the file ended early: what is left is read, up to the file's true end.
        std::vector<char> buffer(size_t(std::min(CopyChunk, size - total)));
        for (qint64 n; (n = in.readAt(total, buffer.data(), qint64(buffer.size()))) > 0; total += n)
            out.write(buffer.data(), n);
    }
    if (total != size)
        throw Failure::forFile(SourceChanged, from);
    in.checkUnchanged();
}

// Staged names: ".tw", eight of [0-9a-z], ".part". Short and fixed, so a staged name fits
// wherever its target's name does. Earlier versions wrote one under a temporary name that adds
// "." and six letters or digits, which a sweep still removes.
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
            if (!m_paths.contains(path)) {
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

    // Runs create unless the program is ending. removeAll() waits for a creation under way,
    // so no staged file can appear once it has begun.
    template <typename Create>
    bool createUnlessEnding(Create &&create)
    {
        const std::shared_lock lock(m_creations);
        return !m_ending && create();
    }

    void removeAll()
    {
        const std::unique_lock creations(m_creations);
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
                const QString name = entryName(*it);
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
    std::shared_mutex m_creations;
    std::atomic<bool> m_ending = false;
};

template <typename Create>
bool createUnlessEnding(Create &&create)
{
    return StagingRegistry::instance().createUnlessEnding(create);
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
        const QString name = entryName(*it);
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

// A staged file: its staged name, or the descriptor of one without a name.
struct Staged {
    QString path;
    int unnamed = -1;
};

// Creates a file beside target and has fill write it: where the system can, one without a name
// (a run's thumbnails and copies, thousands into one folder), else under a fresh staged name.
// The file is removed and its name given up again when that fails. Files synced one by one
// (the page, the settings) keep their names throughout, as the sweep of leftovers knows them.
template <typename Fill>
Staged stageWith(const QString &target, const QString &source, Durability durability, Fill &&fill)
{
    const QString folder = QFileInfo(target).path();
    if (durability != Durability::OnDevice) {
        StagedWrite out(target, source);
        if (out.createUnnamed(folder)) {
            fill(out);
            out.finish(durability);
            return Staged{QString(), out.takeUnnamed()};
        }
    }
    StagedWrite out(target, source);
    for (;;) {
        const QString staged = StagingRegistry::instance().claim(folder);
        auto release = qScopeGuard([&staged] { StagingRegistry::instance().release(staged); });
        if (!out.create(staged))
            continue;
        fill(out);
        out.finish(durability);
        release.dismiss();
        return Staged{staged};
    }
}

} // namespace

StagedFile StagedFile::stage(const QString &target, const QByteArray &data, const QString &source,
                             Durability durability)
{
    const Staged staged = stageWith(target, source, durability,
                                    [&](StagedWrite &out) { out.write(data.constData(), data.size()); });
    return StagedFile(target, staged.path, staged.unnamed, source);
}

StagedFile StagedFile::stageCopy(FileReader &from, const QString &target, const QString &source, Durability durability)
{
    const Staged staged = stageWith(target, source, durability,
                                    [&](StagedWrite &out) { copyInto(out, from, from.path()); });
    return StagedFile(target, staged.path, staged.unnamed, source);
}

StagedFile StagedFile::stageCopy(const QString &from, const QString &target, const QString &source)
{
    FileReader in(from);
    return stageCopy(in, target, source);
}

StagedFile::StagedFile(StagedFile &&other) noexcept
    : m_target(std::move(other.m_target)), m_staged(std::exchange(other.m_staged, QString())),
      m_unnamed(std::exchange(other.m_unnamed, -1)), m_source(std::move(other.m_source))
{
}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept
{
    if (this != &other) {
        discard();
        m_target = std::move(other.m_target);
        m_staged = std::exchange(other.m_staged, QString());
        m_unnamed = std::exchange(other.m_unnamed, -1);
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
    if (m_unnamed >= 0)
        UnnamedFile::close(std::exchange(m_unnamed, -1)); // nothing is left of it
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
    if (m_unnamed >= 0) {
        if (nameUnnamed())
            return;
        // It took a staged name because a file stands at the target: that one is replaced.
        keepPermissions(m_target, m_staged);
        rename();
        return;
    }
#ifdef Q_OS_LINUX
    // Most targets are new: a rename that refuses to replace anything tells so in one step, and
    // there are no permissions to keep. Otherwise (or where the file system cannot tell) the
    // plain way, which also tells why it fails.
    if (::renameat2(AT_FDCWD, NativeNames::toNative(m_staged).constData(), AT_FDCWD,
                    NativeNames::toNative(m_target).constData(), RENAME_NOREPLACE)
        == 0) {
        StagingRegistry::instance().release(m_staged);
        m_staged.clear();
        return;
    }
#endif
#ifdef Q_OS_WIN
    // The same on Windows; a file standing there is replaced keeping its attributes and rights.
    int err = 0;
    if (WindowsFiles::renameNoReplace(m_staged, m_target, err)
        || (err == EEXIST && QFileInfo(m_target).isFile() && WindowsFiles::replace(m_staged, m_target, err))) {
        WindowsFiles::published(m_target);
        StagingRegistry::instance().release(m_staged);
        m_staged.clear();
        return;
    }
#endif
    keepPermissions(m_target, m_staged);
    rename();
}

bool StagedFile::nameUnnamed()
{
    int err = EINTR;
    const QByteArray target = NativeNames::toNative(m_target);
    createUnlessEnding([&] {
        err = UnnamedFile::link(m_unnamed, target);
        return err == 0;
    });
    if (err == EEXIST) {
        // Something stands there: the file takes a staged name first, and replaces it from there.
        const QString folder = QFileInfo(m_target).path();
        while (err == EEXIST) {
            const QString staged = StagingRegistry::instance().claim(folder);
            err = EINTR;
            createUnlessEnding([&] {
                err = UnnamedFile::link(m_unnamed, NativeNames::toNative(staged));
                return err == 0;
            });
            if (err == 0)
                m_staged = staged;
            else
                StagingRegistry::instance().release(staged);
        }
    }
    if (err != 0)
        throw writeFailure(err, m_target, m_source);
    // Some file systems tell a failed write only when the file is closed.
    err = UnnamedFile::close(std::exchange(m_unnamed, -1));
    if (err != 0)
        throw writeFailure(err, m_target, m_source);
    return m_staged.isEmpty();
}

void StagedFile::rename()
{
    std::error_code ec;
    std::filesystem::rename(toFsPath(m_staged), toFsPath(m_target), ec);
    if (ec)
        throw writeFailure(ec.value(), m_target, m_source);
#ifdef Q_OS_WIN
    WindowsFiles::published(m_target);
#endif
    StagingRegistry::instance().release(m_staged);
    m_staged.clear();
}

void copyFileAtomic(const QString &from, const QString &to)
{
    if (isSameFile(from, to))
        return;
    StagedFile::stageCopy(from, to, Failure::defaultSource()).publish();
}

} // namespace FileOps
