#include "platform/ProgramLocation.h"

#include "platform/NativeNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <array>

namespace ProgramLocation {

namespace {

const QString StyleSheetName = QStringLiteral("sample.css");

// By the folder's real bytes: a program unpacked into a folder named in Shift_JIS keeps its
// files beside it there too.
bool holdsStyleSheet(const QString &folder)
{
    const QString file = folder + QDir::separator() + StyleSheetName;
#ifdef Q_OS_UNIX
    struct stat info;
    return ::stat(NativeNames::toNative(file).constData(), &info) == 0 && S_ISREG(info.st_mode);
#else
    return QFileInfo(file).isFile();
#endif
}

} // namespace

QString programFolder()
{
#ifdef Q_OS_LINUX
    // Qt takes the program's path as text, and has none for a folder named in Shift_JIS.
    std::array<char, 4096> link{};
    const ssize_t length = ::readlink("/proc/self/exe", link.data(), link.size());
    if (length > 0 && size_t(length) < link.size()) {
        const QByteArray path(link.data(), qsizetype(length));
        const qsizetype slash = path.lastIndexOf('/');
        if (slash >= 0)
            return NativeNames::fromNative(slash == 0 ? QByteArray("/") : path.left(slash));
    }
#endif
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString installedDataFolder(const QString &programFolder)
{
    // The build passes the data folder relative to the program's folder, e.g. ../share/thumbwright.
    const QString relative = QStringLiteral(THUMBWRIGHT_DATA_FROM_PROGRAM);
    // With the program in /opt/x/bin the joined path is /opt/x/bin/../share/thumbwright, which
    // cleanPath folds to /opt/x/share/thumbwright as text alone.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(programFolder) + u'/' + relative));
}

bool isInstalled(const QString &programFolder)
{
    return !holdsStyleSheet(programFolder) && holdsStyleSheet(installedDataFolder(programFolder));
}

QString styleSheetFolder(const QString &programFolder)
{
    return isInstalled(programFolder) ? installedDataFolder(programFolder) : programFolder;
}

QString defaultDestination(const QString &programFolder)
{
    return isInstalled(programFolder) ? galleryFolder() : programFolder;
}

QString galleryFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The system may name a pictures folder that does not exist, so the name counts only when it
    // is a directory.
    const QString parent = !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    return QDir::toNativeSeparators(QDir::cleanPath(parent + QStringLiteral("/Thumbwright")));
}

namespace {

bool isWritableFolder(const QString &folder)
{
#ifdef Q_OS_WIN
    // Windows tells a folder's rights only to whoever tries (C:\Program Files reads as
    // writable to everyone): a file made and removed at once.
    QTemporaryFile probe(folder + QStringLiteral("/.thumbwright-probe-XXXXXX"));
    return probe.open();
#else
    return NativeNames::folderAccess(folder) != NativeNames::FolderAccess::NotAFolder
        && ::access(NativeNames::toNative(folder).constData(), W_OK | X_OK) == 0;
#endif
}

} // namespace

QString settingsFolder(const QString &programFolder, const QString &userConfigFolder)
{
    if (isWritableFolder(programFolder) && !isInstalled(programFolder))
        return programFolder;
    QDir().mkpath(userConfigFolder);
    return userConfigFolder;
}

namespace {

QString configHome()
{
#ifdef Q_OS_WIN
    // %APPDATA%, which follows the user from machine to machine.
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return QDir::fromNativeSeparators(roaming);
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

} // namespace

QString userConfigFolder()
{
    return QDir::toNativeSeparators(configHome() + QStringLiteral("/thumbwright"));
}

QString previousSettingsFile(const QString &settingsFolder)
{
    // The folders are compared as text, so settingsFolder must be spelled as userConfigFolder()
    // returns it.
    if (settingsFolder != userConfigFolder())
        return QString();
    return QDir::toNativeSeparators(configHome() + QStringLiteral("/Thumbwright/Thumbwright/app.ini"));
}

} // namespace ProgramLocation
