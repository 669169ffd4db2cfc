#include "core/NameRules.h"

#include "core/ImageNames.h"
#include "core/Messages.h"
#include "platform/NativeNames.h"

namespace {

bool isWindowsFileSystem(const QString &type)
{
    // The kernel's drivers; fuseblk: ntfs-3g or exfat-fuse, the block devices FUSE mounts; the
    // FUSE drivers by the subtype their mounts are listed with; a Windows share (CIFS/SMB).
    static const QStringList Types = {
        QStringLiteral("vfat"),         QStringLiteral("msdos"),      QStringLiteral("fat"),
        QStringLiteral("fat32"),        QStringLiteral("exfat"),      QStringLiteral("ntfs"),
        QStringLiteral("ntfs3"),        QStringLiteral("fuseblk"),    QStringLiteral("fuse.fusefat"),
        QStringLiteral("fuse.exfat"),   QStringLiteral("fuse.exfat-fuse"),
        QStringLiteral("fuse.ntfs-3g"), QStringLiteral("fuse.lowntfs-3g"),
        QStringLiteral("fuse.ntfs"),    QStringLiteral("cifs"),       QStringLiteral("smb3"),
        QStringLiteral("smb2"),         QStringLiteral("smbfs"),
    };
    return Types.contains(type.toLower());
}

// A device name of Windows, which no file may have there, whatever its extension: the part
// before the first dot, blanks at its end dropped as Windows drops them, in any case.
bool isReservedOnWindows(const QString &name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    QString stem = dot < 0 ? name : name.left(dot);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList Devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                        QStringLiteral("NUL")};
    if (Devices.contains(stem))
        return true;
    // COM1 to COM9 and LPT1 to LPT9; Windows counts the superscript digits 1 to 3 too.
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar digit = stem.at(3);
    return (digit >= QLatin1Char('1') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9)
        || digit == QChar(0x00B2) || digit == QChar(0x00B3);
}

// Characters a Windows file system refuses in a name.
bool refusedOnWindows(char32_t c)
{
    return c < 0x20 || c == U'"' || c == U'*' || c == U'/' || c == U':' || c == U'<' || c == U'>' || c == U'?'
        || c == U'\\' || c == U'|';
}

} // namespace

NameRules nameRulesFor(const QString &fileSystemType, int longestNameBytes)
{
    NameRules rules;
    rules.windowsNames = isWindowsFileSystem(fileSystemType);
    // Their drivers tell a byte bound for the encoded form; the format itself holds 255 units.
    if (!rules.windowsNames && longestNameBytes > 0)
        rules.longest = longestNameBytes;
    return rules;
}

NameRules nameRulesFor(const FileSystemInfo &fileSystem)
{
    return nameRulesFor(fileSystem.type, fileSystem.longestNameBytes);
}

std::optional<QString> nameFault(const QString &name, const NameRules &rules)
{
    if (rules.windowsNames) {
        for (const char32_t c : name.toUcs4())
            if (refusedOnWindows(c))
                return Texts::refusedCharacter(name, c);
        if (isReservedOnWindows(name))
            return Texts::reservedOnWindows(name);
        if (name.endsWith(QLatin1Char('.')))
            return Texts::endsWithDot(name);
        if (name.endsWith(QLatin1Char(' ')))
            return Texts::endsWithBlank(name);
        if (name.size() > rules.longest)
            return Texts::nameTooLong(name, rules.longest, false);
        return std::nullopt;
    }
    // By the bytes the name is stored as (on Windows the ANSI code page's would be counted).
    if (NativeNames::toNative(name).size() > rules.longest)
        return Texts::nameTooLong(name, rules.longest, true);
    return std::nullopt;
}

QList<UnwritableName> unwritableNames(const QList<ImageEntry> &entries, bool copies, const NameRules &thumbnailRules,
                                      const NameRules &copyRules)
{
    QList<UnwritableName> found;
    for (const ImageEntry &entry : entries) {
        std::optional<QString> fault = nameFault(thumbnailNameOf(entry.fileName), thumbnailRules);
        // The photo's own name is asked about only when its thumbnail name passed, so a photo at
        // fault in both is reported for the thumbnail.
        if (!fault && copies)
            fault = nameFault(entry.fileName, copyRules);
        if (fault)
            found.append({entry.shownPath(), *fault});
    }
    return found;
}

QString unwritableNamesMessage(const QList<UnwritableName> &names)
{
    QStringList findings;
    for (const UnwritableName &name : names)
        findings.append(name.photo + QStringLiteral("：") + Texts::CRLF + QStringLiteral("　") + name.fault);
    return Texts::withFirstFew(Texts::UnwritableNames, findings);
}
