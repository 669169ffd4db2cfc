#include "core/PageHistory.h"

#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "core/StagedFile.h"
#include "platform/NativeNames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

const QString BackupStem = QStringLiteral("sample.html.");
const QString BackupSuffix = QStringLiteral(".bak");

QByteArray digestOf(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QString lastWrittenFile(const QString &folder)
{
    return folder + QStringLiteral("/last-written.sha256");
}

} // namespace

QString PageHistory::defaultRoot()
{
#ifdef Q_OS_WIN
    // The user's local application data, which is not synced to other machines.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/thumbwright/backups");
#else
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/thumbwright/backups");
#endif
}

PageHistory::PageHistory(const QString &root, const QString &destinationRoot)
    // By its whole path: a destination named from the current folder ("out") would share its
    // history with every folder of that name.
    : m_destination(QDir::fromNativeSeparators(NativeNames::absolutePath(destinationRoot)))
{
    // A destination named by bytes that are not text (Shift_JIS) gets its folder by the name
    // as shown; the digest and the record keep its real bytes.
    QString name = NativeNames::shownName(QFileInfo(m_destination).fileName());
    if (name.isEmpty())
        name = QStringLiteral("root");
    // A long name is cut where it is still one name of the file system.
    while (name.toUtf8().size() > 120)
        name.chop(1);
    const QByteArray digest =
        QCryptographicHash::hash(NativeNames::toNative(m_destination), QCryptographicHash::Sha256).toHex();
    m_folder = QDir::cleanPath(root) + QLatin1Char('/') + name + QLatin1Char('-') + QString::fromLatin1(digest.left(12));
}

QString PageHistory::keptBlocksFile() const
{
    return m_folder + QStringLiteral("/kept-entries.html");
}

void PageHistory::makeFolder()
{
    if (QFileInfo(m_folder).isDir())
        return;
    // The drafts are the user's own: no one else reads them.
    if (!QDir().mkpath(m_folder))
        throw Failure::fromErrno(errno ? errno : EACCES, m_folder);
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FileOps::StagedFile::stage(m_folder + QStringLiteral("/destination.txt"),
                               NativeNames::toSystemText(m_destination + QLatin1Char('\n')),
                               Failure::defaultSource())
        .publish();
}

bool PageHistory::isLastWritten(QByteArrayView page) const
{
    const QString file = lastWrittenFile(m_folder);
    if (!FileOps::isPlainFile(file) || QFileInfo(file).size() > 128)
        return false;
    return FileOps::readWholeFile(file).trimmed() == digestOf(page);
}

QStringList PageHistory::backups() const
{
    QStringList names = QDir(m_folder).entryList({BackupStem + QLatin1Char('*') + BackupSuffix}, QDir::Files);
    // By the time in the name (sample.html.<yyyyMMdd-HHmmss>[-n].bak), not the file's own: a
    // backup moved in from the destination is as old as its name says, and a second's several
    // backups go by their number.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const qsizetype stamp = BackupStem.size() + 15;
        const int byTime = QStringView(a).left(stamp).compare(QStringView(b).left(stamp));
        if (byTime != 0)
            return byTime < 0;
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (QString &name : names)
        name = m_folder + QLatin1Char('/') + name;
    return names;
}

QString PageHistory::newestBackupHolding(QByteArrayView page) const
{
    const QStringList all = backups();
    if (all.isEmpty() || QFileInfo(all.last()).size() != page.size())
        return {};
    return FileOps::readWholeFile(all.last()) == page ? all.last() : QString();
}

QString PageHistory::keepBackup(const QString &pagePath, const QDateTime &now)
{
    makeFolder();
    const QString stem = m_folder + QLatin1Char('/') + BackupStem + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = stem + BackupSuffix;
    for (int n = 2; FileOps::pathExists(backup); ++n)
        backup = stem + QStringLiteral("-%1").arg(n) + BackupSuffix;
    FileOps::FileReader reader(pagePath);
    FileOps::StagedFile::stageCopy(reader, backup, Failure::defaultSource(), FileOps::Durability::OnDevice).publish();
    const QStringList all = backups();
    for (qsizetype i = 0; i + KeptBackups < all.size(); ++i)
        QFile::remove(all[i]);
    return backup;
}

QByteArray PageHistory::keptBlocks() const
{
    const QString file = keptBlocksFile();
    if (!FileOps::pathExists(file))
        return {};
    FileOps::FileReader reader(file);
    if (reader.size() > Limits::MaxOldPageBytes)
        throw Failure(InvalidPropertyValue, Texts::keptBlocksTooLarge(file, reader.size()));
    QByteArray bytes;
    reader.readRest(bytes);
    return bytes;
}

void PageHistory::saveKeptBlocks(const QByteArray &blocks)
{
    if (blocks.isEmpty() && !FileOps::pathExists(keptBlocksFile()))
        return;
    makeFolder();
    FileOps::StagedFile::stage(keptBlocksFile(), blocks, Failure::defaultSource(), FileOps::Durability::OnDevice).publish();
}

int PageHistory::takeBackupsFrom(const QString &destinationRoot)
{
    static const QRegularExpression EarlierBackup(QStringLiteral("^sample\\.html\\.\\d{8}-\\d{6}(-\\d+)?\\.bak$"));
    // Listed by the folder's real bytes: QDir finds nothing in a folder named in Shift_JIS.
    const QStringList names = NativeNames::entriesOf(destinationRoot, NativeNames::EntryKind::Files);
    QString folder = QDir::fromNativeSeparators(destinationRoot);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    int moved = 0;
    for (const QString &name : names) {
        if (!EarlierBackup.match(name).hasMatch())
            continue;
        makeFolder();
        const QString from = folder + name;
        QString to = m_folder + QLatin1Char('/') + name;
        for (int n = 2; FileOps::pathExists(to); ++n)
            to = m_folder + QLatin1Char('/') + name.chopped(BackupSuffix.size()) + QStringLiteral("-moved%1").arg(n) + BackupSuffix;
        {
            // Closed before the remove: Windows removes no file that is open.
            FileOps::FileReader reader(from);
            FileOps::StagedFile::stageCopy(reader, to, Failure::defaultSource(), FileOps::Durability::OnDevice).publish();
        }
        std::error_code ec;
        if (!std::filesystem::remove(FileOps::toFsPath(from), ec))
            throw Failure::forFile(PermissionDenied, from);
        ++moved;
    }
    return moved;
}

void PageHistory::rememberWritten(QByteArrayView page)
{
    makeFolder();
    FileOps::StagedFile::stage(lastWrittenFile(m_folder), digestOf(page) + '\n', Failure::defaultSource()).publish();
}
