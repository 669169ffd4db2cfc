#include "platform/ProgramLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace ProgramLocation {

namespace {

const QString StyleSheetName = QStringLiteral("sample.css");

bool holdsStyleSheet(const QString &folder)
{
    return QFileInfo(folder + QDir::separator() + StyleSheetName).isFile();
}

} // namespace

QString programFolder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString installedDataFolder(const QString &programFolder)
{
    // The build passes the data folder relative to the program's folder, e.g. ../share/thumbwright.
    const QString relative = QStringLiteral(THUMBWRIGHT_DATA_FROM_PROGRAM);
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
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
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
    if (settingsFolder != userConfigFolder())
        return QString();
    return QDir::toNativeSeparators(configHome() + QStringLiteral("/Thumbwright/Thumbwright/app.ini"));
}

} // namespace ProgramLocation
