#include "platform/DesktopProgramStarter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// A relative path names a place below our own working folder; handing the started program
// the absolute form keeps that meaning and keeps a name such as "-x" from passing as an option.
QString absolutePath(const QString &path)
{
    return QDir::isRelativePath(path) ? QDir::current().absoluteFilePath(path) : path;
}

// The general escapes of a desktop entry's string values.
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += c; out += n; break; // left for the Exec quoting rules
        }
    }
    return out;
}

struct ExecWord {
    QString text;
    bool quoted = false;
};

// Splits an Exec value into words by its own quoting rules (no shell involved).
std::optional<QList<ExecWord>> splitExec(const QString &exec)
{
    QList<ExecWord> words;
    ExecWord current;
    bool inWord = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\' && i + 1 < exec.size()
                       && QStringView(u"\"`$\\").contains(exec.at(i + 1))) {
                current.text += exec.at(++i);
            } else {
                current.text += c;
            }
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                words.append(current);
            current = {};
            inWord = false;
        } else if (c == u'"') {
            inQuotes = true;
            inWord = true;
            current.quoted = true;
        } else {
            current.text += c;
            inWord = true;
        }
    }
    if (inQuotes)
        return std::nullopt; // an unterminated quote: the entry is broken
    if (inWord)
        words.append(current);
    return words;
}

bool isTrue(const QString &value)
{
    return value.trimmed() == QLatin1String("true");
}

} // namespace

std::optional<DesktopProgramStarter::Command>
DesktopProgramStarter::commandFromDesktopEntry(const QString &entryText, const QString &file)
{
    QString exec;
    QString name;
    QString icon;
    bool inMainGroup = false;
    const QStringList lines = entryText.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            exec = unescapeValue(value);
        else if (key == QLatin1String("Name"))
            name = unescapeValue(value);
        else if (key == QLatin1String("Icon"))
            icon = unescapeValue(value);
        else if ((key == QLatin1String("Hidden") || key == QLatin1String("Terminal")) && isTrue(value))
            return std::nullopt; // deleted, or needs a terminal we cannot give it
    }

    const auto words = splitExec(exec);
    if (!words || words->isEmpty())
        return std::nullopt;

    QStringList args;
    bool fileGiven = false;
    for (const ExecWord &word : *words) {
        if (word.quoted) {
            args << word.text;
            continue;
        }
        // Field codes that stand for a whole word.
        if (word.text == QLatin1String("%f") || word.text == QLatin1String("%F")
            || word.text == QLatin1String("%u") || word.text == QLatin1String("%U")) {
            if (!fileGiven)
                args << file;
            fileGiven = true;
            continue;
        }
        if (word.text == QLatin1String("%i")) {
            if (!icon.isEmpty())
                args << QStringLiteral("--icon") << icon;
            continue;
        }
        // Codes inside a word; the file, if any, stays part of this one argument.
        QString out;
        bool dropWord = false;
        for (qsizetype i = 0; i < word.text.size(); ++i) {
            const QChar c = word.text.at(i);
            if (c != u'%' || i + 1 == word.text.size()) {
                out += c;
                continue;
            }
            const QChar code = word.text.at(++i);
            switch (code.unicode()) {
            case '%': out += u'%'; break;
            case 'f': case 'F': case 'u': case 'U':
                if (fileGiven)
                    dropWord = true;
                out += file;
                fileGiven = true;
                break;
            case 'c': out += name; break;
            default: break; // %k, %i inside a word and the deprecated codes expand to nothing
            }
        }
        if (!dropWord && !out.isEmpty())
            args << out;
    }
    if (args.isEmpty())
        return std::nullopt;
    if (!fileGiven)
        args << file;
    const QString program = args.takeFirst();
    return Command{program, args};
}

QUrl DesktopProgramStarter::localFileUrl(const QString &path)
{
    QString local = absolutePath(path);
#ifndef Q_OS_WIN
    // A destination ending in a separator doubles it in the composed path; in a file URL a
    // leading "//" would turn the first folder into a host name.
    static const QRegularExpression repeatedSeparators(QStringLiteral("/{2,}"));
    local.replace(repeatedSeparators, QStringLiteral("/"));
#endif
    return QUrl::fromLocalFile(local);
}

bool DesktopProgramStarter::openFolder(const QString &folder)
{
    return QDesktopServices::openUrl(localFileUrl(folder));
}

bool DesktopProgramStarter::openInBrowser(const QUrl &pageOrAddress)
{
    return QDesktopServices::openUrl(pageOrAddress.isLocalFile() ? localFileUrl(pageOrAddress.toLocalFile())
                                                                 : pageOrAddress);
}

namespace {

#ifndef Q_OS_WIN
// The desktop entry of the default application for plain text, as xdg-mime names it.
std::optional<QString> defaultTextEditorEntry()
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return std::nullopt;
    QProcess query;
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return std::nullopt;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return std::nullopt;
    const QString id = QString::fromLocal8Bit(query.readAllStandardOutput()).section(u'\n', 0, 0).section(u';', 0, 0).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    if (path.isEmpty() && id.contains(u'-')) // "vendor-app.desktop" may live in "vendor/app.desktop"
        path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, QString(id).replace(id.indexOf(u'-'), 1, u'/'));
    if (path.isEmpty())
        return std::nullopt;
    QFile entry(path);
    if (!entry.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(entry.readAll());
}
#endif

} // namespace

bool DesktopProgramStarter::openInTextEditor(const QString &file)
{
    const QString target = absolutePath(file);
#ifdef Q_OS_WIN
    return QProcess::startDetached(QStringLiteral("notepad"), {QDir::toNativeSeparators(target)});
#else
    if (const auto entry = defaultTextEditorEntry()) {
        if (const auto command = commandFromDesktopEntry(*entry, target)) {
            if (QProcess::startDetached(command->program, command->arguments))
                return true;
        }
    }
    // No usable default: the first of the common graphical editors that is installed.
    static const char *const editors[] = {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad",
                                          "pluma", "xed", "featherpad", "leafpad", "geany"};
    for (const char *editor : editors) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(editor));
        if (!program.isEmpty() && QProcess::startDetached(program, {target}))
            return true;
    }
    return false;
#endif
}
