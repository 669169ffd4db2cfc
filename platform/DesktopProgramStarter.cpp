#include "platform/DesktopProgramStarter.h"

#include "platform/NativeNames.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#undef signals // Qt's keyword is a member's name in GIO's headers
#include <gio/gio.h>
#endif

namespace {

// A relative path names a place below our own working folder; handing the started program
// the absolute form keeps that meaning and keeps a name such as "-x" from passing as an option.
QString absolutePath(const QString &path)
{
    // By the current folder's real bytes, which Qt's own current folder loses for a Shift_JIS name.
    return QDir::isRelativePath(path) ? NativeNames::absolutePath(path) : path;
}

} // namespace

QUrl DesktopProgramStarter::localFileUrl(const QString &path)
{
    QString local = absolutePath(path);
    // A destination ending in a separator doubles it in the composed path; in a file URL a
    // leading "//" would turn the first folder into a host name.
#ifdef Q_OS_WIN
    // There a leading "\\" names a share, which stays; "/" and "\" are one separator.
    local = QDir::fromNativeSeparators(local);
    const bool share = local.startsWith(QStringLiteral("//")) && !local.startsWith(QStringLiteral("///"));
    static const QRegularExpression repeatedSeparators(QStringLiteral("/{2,}"));
    local.replace(repeatedSeparators, QStringLiteral("/"));
    if (share)
        local.prepend(QLatin1Char('/'));
#else
    static const QRegularExpression repeatedSeparators(QStringLiteral("/{2,}"));
    local.replace(repeatedSeparators, QStringLiteral("/"));
#endif
    return NativeNames::fileUrl(local);
}

bool DesktopProgramStarter::openFolder(const QString &folder)
{
    return QDesktopServices::openUrl(localFileUrl(folder));
}

bool DesktopProgramStarter::openInBrowser(const QUrl &pageOrAddress)
{
    return QDesktopServices::openUrl(pageOrAddress.isLocalFile() ? localFileUrl(NativeNames::pathOfFileUrl(pageOrAddress))
                                                                 : pageOrAddress);
}

namespace {

#ifndef Q_OS_WIN
// Starts the desktop's default application for plain text on target, as the desktop itself
// would: the file is handed over as a file, never through a shell.
bool startDefaultTextEditor(const QString &target)
{
    GAppInfo *editor = g_app_info_get_default_for_type("text/plain", FALSE);
    if (editor == nullptr)
        return false;
    const QByteArray path = NativeNames::toNative(target);
    GFile *file = g_file_new_for_path(path.constData());
    GList *files = g_list_append(nullptr, file);
    GError *error = nullptr;
    const bool started = g_app_info_launch(editor, files, nullptr, &error);
    if (error != nullptr)
        g_error_free(error); // the caller tells the user; a common editor may still start
    g_list_free(files);
    g_object_unref(file);
    g_object_unref(editor);
    return started;
}

// Starts program on its own (no child of ours left to wait for), the path handed over by its
// real bytes: QProcess hands arguments over as text, which a Shift_JIS folder's name is not.
bool startDetached(const QString &program, const QString &target)
{
    // GLib's argument list is of mutable strings; it changes none of them.
    QByteArray programArg = NativeNames::toNative(program);
    QByteArray pathArg = NativeNames::toNative(target);
    char *argv[] = {programArg.data(), pathArg.data(), nullptr};
    GError *error = nullptr;
    const bool started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
    if (error != nullptr)
        g_error_free(error); // the caller tells the user; the next editor may still start
    return started;
}
#endif

} // namespace

bool DesktopProgramStarter::openInTextEditor(const QString &file)
{
    const QString target = absolutePath(file);
#ifdef Q_OS_WIN
    return QProcess::startDetached(QStringLiteral("notepad"), {QDir::toNativeSeparators(target)});
#else
    if (startDefaultTextEditor(target))
        return true;
    // No usable default: the first of the common graphical editors that is installed.
    static const char *const editors[] = {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad",
                                          "pluma", "xed", "featherpad", "leafpad", "geany"};
    for (const char *editor : editors) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(editor));
        if (!program.isEmpty() && startDetached(program, target))
            return true;
    }
    return false;
#endif
}
