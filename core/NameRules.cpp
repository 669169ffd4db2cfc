#include "core/NameRules.h"

#include "core/ImageNames.h"
#include "core/Messages.h"

#include <QFile>

namespace {

bool isWindowsFileSystem(const QString &type)
{
    // fuseblk: ntfs-3g or exfat-fuse, the block devices FUSE mounts.
    static const QStringList Types = {QStringLiteral("vfat"),  QStringLiteral("msdos"), QStringLiteral("fat"),
                                      QStringLiteral("fat32"), QStringLiteral("exfat"), QStringLiteral("ntfs"),
                                      QStringLiteral("ntfs3"), QStringLiteral("fuseblk")};
    return Types.contains(type.toLower());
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
        if (name.endsWith(QLatin1Char('.')))
            return Texts::endsWithDot(name);
        if (name.endsWith(QLatin1Char(' ')))
            return Texts::endsWithBlank(name);
        if (name.size() > rules.longest)
            return Texts::nameTooLong(name, rules.longest, false);
        return std::nullopt;
    }
    if (QFile::encodeName(name).size() > rules.longest)
        return Texts::nameTooLong(name, rules.longest, true);
    return std::nullopt;
}

QList<UnwritableName> unwritableNames(const QList<ImageEntry> &entries, bool copies, const NameRules &thumbnailRules,
                                      const NameRules &copyRules)
{
    QList<UnwritableName> found;
    for (const ImageEntry &entry : entries) {
        std::optional<QString> fault = nameFault(thumbnailNameOf(entry.fileName), thumbnailRules);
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
