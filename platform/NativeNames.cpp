#include "platform/NativeNames.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <string>
#include <windows.h>
#include <shellapi.h>
#endif

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace NativeNames {

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// Whether the code unit at i stands for a raw byte. The low half of a character past U+FFFF
// may fall in the same range (U+1F480..U+1F4FF, 📷 among them): it follows its high half,
// which an escape never does.
bool isEscapeAt(QStringView text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

// The length of the well-formed UTF-8 sequence at p (no overlong forms, no surrogates, nothing
// past U+10FFFF), or 0.
int utf8Sequence(const unsigned char *p, const unsigned char *end, char32_t &code)
{
    const unsigned char b = p[0];
    int length = 0;
    char32_t least = 0;
    if (b < 0x80) {
        code = b;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 would pass
    // U+10FFFF, so they fall through to 0.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, code = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, code = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, code = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Catches what the lead byte cannot: E0 80 80 has a valid shape but yields 0, below the 0x800
    // a three-byte form must reach.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString fromNative(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    while (p < end) {
        char32_t code = 0;
        const int length = utf8Sequence(p, end, code);
        if (length == 0) {
            out.append(QChar(char16_t(EscapeBase + *p)));
            ++p;
            continue;
        }
        // Appended by hand: a decode of one U+FEFF on its own takes it for a byte-order mark.
        if (code > 0xFFFF) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(char16_t(code)));
        }
        p += length;
    }
    return out;
}

QByteArray toNative(const QString &path)
{
    if (!hasRawBytes(path))
        return path.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isEscapeAt(path, i))
            continue;
        out += QStringView(path).mid(start, i - start).toUtf8();
        if (i < path.size())
            out += char(path.at(i).unicode() - EscapeBase);
        start = i + 1;
    }
    return out;
}

QString fromSystemText(const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    return fromNative(bytes);
#else
    // Written as UTF-8, which holds every name whatever the code page; a file that is not
    // UTF-8 was written in the code page, as by the programs of old.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError() ? text : QStringDecoder(QStringConverter::System).decode(bytes);
#endif
}

QByteArray toSystemText(const QString &text)
{
#ifdef Q_OS_UNIX
    return toNative(text);
#else
    // The code page would turn a name outside it into "?": UTF-8 keeps every one.
    return text.toUtf8();
#endif
}

QStringList arguments(int argc, const char *const *argv)
{
#ifdef Q_OS_UNIX
    QStringList out;
    for (int i = 1; i < argc; ++i)
        out.append(fromNative(QByteArray(argv[i])));
    return out;
#else
    // Windows hands the arguments over as UTF-16, which Qt keeps whole; its argv holds them
    // in the ANSI code page, which loses what that page lacks.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QCoreApplication::arguments().mid(1);
#endif
}

QString absolutePath(const QString &path)
{
    const QString given = QDir::fromNativeSeparators(path);
    if (QDir::isAbsolutePath(given))
        return QDir::toNativeSeparators(QDir::cleanPath(given));
    QString current;
#ifdef Q_OS_UNIX
    // Qt's own current folder is decoded as text; a folder's raw bytes would be lost.
    for (QByteArray buffer(4096, Qt::Uninitialized); buffer.size() <= (1 << 20); buffer.resize(buffer.size() * 2)) {
        if (::getcwd(buffer.data(), size_t(buffer.size())) != nullptr) {
            current = fromNative(QByteArray(buffer.constData()));
            break;
        }
        if (errno != ERANGE)
            break;
    }
#endif
    if (current.isEmpty())
        current = QDir::currentPath();
    return QDir::toNativeSeparators(QDir::cleanPath(current + QLatin1Char('/') + given));
}

bool hasRawBytes(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i)
        if (isEscapeAt(path, i))
            return true;
    return false;
}

QString decodeCp932(const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    const iconv_t converter = ::iconv_open("UTF-8", "CP932");
    if (converter == iconv_t(-1))
        return {};
    const std::unique_ptr<void, int (*)(iconv_t)> closer(converter, &::iconv_close);
    QByteArray in = bytes;
    QByteArray out(bytes.size() * 3 + 4, Qt::Uninitialized);
    char *from = in.data();
    size_t left = size_t(in.size());
    char *to = out.data();
    size_t room = size_t(out.size());
    // Every byte must decode: a name half read is no name.
    if (::iconv(converter, &from, &left, &to, &room) == size_t(-1) || left != 0)
        return {};
    out.truncate(qsizetype(to - out.data()));
    const QString text = QString::fromUtf8(out);
    return text.isNull() ? QStringLiteral("") : text;
#elif defined(Q_OS_WIN)
    constexpr UINT Cp932 = 932;
    if (bytes.isEmpty())
        return QStringLiteral("");
    // Every byte must decode: a name half read is no name.
    const int length = ::MultiByteToWideChar(Cp932, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(size_t(length), L'\0');
    ::MultiByteToWideChar(Cp932, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()), wide.data(), length);
    return QString::fromStdWString(wide);
#else
    Q_UNUSED(bytes);
    return {};
#endif
}

bool isDecodable(const QString &name)
{
    return !hasRawBytes(name) || !decodeCp932(toNative(name)).isNull();
}

QString shownName(const QString &name)
{
    if (!hasRawBytes(name))
        return name;
    const QString decoded = decodeCp932(toNative(name));
    if (!decoded.isNull())
        return decoded;
    QString shown = name;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (isEscapeAt(name, i))
            shown[i] = QChar(QChar::ReplacementCharacter);
    return shown;
}

QString shownPath(const QString &path)
{
    if (!hasRawBytes(path))
        return path;
    QStringList parts = path.split(QDir::separator());
    // Names are decoded one at a time, so one that cannot be decoded does not spoil the display of
    // the others.
    for (QString &part : parts)
        part = shownName(part);
    return parts.join(QDir::separator());
}

QStringList entriesOf(const QString &folder, EntryKind kind)
{
    QStringList names;
#ifdef Q_OS_UNIX
    const QByteArray native = toNative(QDir::fromNativeSeparators(folder));
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(native.constData()), &::closedir);
    // A folder that cannot be opened gives the same empty list as one with nothing in it;
    // folderAccess() tells them apart.
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        // Hidden names stay hidden, "." and ".." among them.
        if (name.startsWith('.'))
            continue;
        // Links followed; FIFOs, sockets and devices are no files to list. The entry's own type
        // spares a look-up per name in a big folder; a link, or a file system that does not
        // tell, is looked up.
        bool isFolder = entry->d_type == DT_DIR;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            // stat follows the link, so one whose target is gone fails here and is left out.
            if (::stat((native + '/' + name).constData(), &info) != 0)
                continue;
            isFolder = S_ISDIR(info.st_mode);
            isFile = S_ISREG(info.st_mode);
        }
        if (kind == EntryKind::Folders ? isFolder : isFile)
            names.append(fromNative(name));
    }
#else
    names = QDir(folder).entryList(kind == EntryKind::Folders ? QDir::Dirs | QDir::NoDotAndDotDot : QDir::Files);
#endif
    return names;
}

QStringList sortedAsShown(QStringList names)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, QString>> keyed;
    keyed.reserve(size_t(names.size()));
    // Each sort key is made once per name instead of at every comparison. The move takes effect
    // only when the pair is built, after the key has been computed from the name.
    for (QString &name : names)
        keyed.emplace_back(collator.sortKey(shownName(name)), std::move(name));
    // Stable, so names whose keys compare equal, such as those differing only in case, keep the
    // order they came in.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    names.clear();
    for (auto &[key, name] : keyed)
        names.append(std::move(name));
    return names;
}

QUrl fileUrl(const QString &path)
{
    if (!hasRawBytes(path))
        return QUrl::fromLocalFile(path);
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    // Percent-encoding the native bytes keeps them exact: 82 A0 becomes %82%A0, and a literal
    // percent sign becomes %25. Slashes stay as they are, so the path keeps its folders.
    url.setPath(QString::fromLatin1(toNative(QDir::fromNativeSeparators(path)).toPercentEncoding("/")),
                QUrl::TolerantMode);
    return url;
}

QString pathOfFileUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
#ifdef Q_OS_WIN
    // A drive's path ("/C:/...") or a share's (the host) as Windows spells them.
    return QDir::toNativeSeparators(url.toLocalFile());
#endif
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return QDir::toNativeSeparators(fromNative(bytes));
}

FolderAccess folderAccess(const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray native = toNative(QDir::fromNativeSeparators(folder));
    struct stat info;
    // A link to a folder counts as a folder. Any failure of stat ends here as well, including a
    // parent folder that may not be entered.
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return FolderAccess::NotAFolder;
    // Reading gives the names, but search permission is needed to reach the entries themselves, so
    // both are required.
    return ::access(native.constData(), R_OK | X_OK) == 0 ? FolderAccess::Listable : FolderAccess::NotListable;
#else
    const QFileInfo info(folder);
    if (!info.isDir())
        return FolderAccess::NotAFolder;
    return info.isReadable() ? FolderAccess::Listable : FolderAccess::NotListable;
#endif
}

} // namespace NativeNames
