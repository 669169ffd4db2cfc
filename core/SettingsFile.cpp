/*
 * Converts between the settings file's bytes and tagged lines, and replays those lines onto a
 * SettingsTarget. On the way in, readSettingsFile yields the parsed lines and applySettings sends
 * each to the setter its tag selects. On the way out, composeSettingsFile builds the complete
 * contents before writeSettingsFile hands them over for saving.
 */
#include "core/SettingsFile.h"

#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/StagedFile.h"

#include "platform/NativeNames.h"

QList<SettingsLine> parseSettingsText(const QByteArray &bytes)
{
    const QString text = NativeNames::fromSystemText(bytes);
    QList<SettingsLine> lines;
    qsizetype start = 0;
    // A line break at the very end adds no empty line, because start then equals the text's size;
    // a blank line in between does give one, with an empty tag.
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        const QString line = text.mid(start, end - start);
        // "[Scp]120" splits into "[Scp]" and "120"; a line shorter than five characters is all
        // tag, with an empty value.
        lines.append(SettingsLine{line.left(5), line.mid(5)});
        // A line ends at CR LF, or at a lone CR or LF.
        if (end < text.size() && text[end] == QLatin1Char('\r') && end + 1 < text.size()
            && text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return lines;
}

std::optional<QList<SettingsLine>> readSettingsFile(const QString &path)
{
    // No file and an empty file differ: the first gives nullopt, so applySettings sets the program
    // folder, the second an empty list, which applies nothing.
    if (!FileOps::isPlainFile(path))
        return std::nullopt;
    return parseSettingsText(FileOps::readWholeFile(path));
}

QByteArray composeSettingsFile(const StoredSettings &s)
{
    QByteArray out;
    // The pairs only refer to the strings in s. Their order is the order in which applySettings
    // later replays them.
    const std::pair<const QString &, const QString &> lines[] = {
        {SettingsTags::Drive, s.drive},     {SettingsTags::Folder, s.folder},
        {SettingsTags::Width, s.width},     {SettingsTags::Quality, s.quality},
        {SettingsTags::Destination, s.destination},
    };
    for (const auto &[tag, value] : lines) {
        out += NativeNames::toSystemText(tag + value);
        out += "\r\n";
    }
    return out;
}

void writeSettingsFile(const QString &path, const StoredSettings &settings)
{
    FileOps::saveFileAtomic(path, composeSettingsFile(settings));
}

void applySettings(const std::optional<QList<SettingsLine>> &lines, const QString &programFolder,
                   SettingsTarget &target)
{
    if (!lines) {
        target.applyDestination(programFolder);
        return;
    }
    for (const SettingsLine &line : *lines) {
        try {
            if (line.tag == SettingsTags::Drive)
                target.applyDrive(line.value);
            else if (line.tag == SettingsTags::Folder)
                target.applyFolder(line.value);
            else if (line.tag == SettingsTags::Width)
                target.applyWidth(line.value);
            else if (line.tag == SettingsTags::Quality)
                target.applyQuality(line.value);
            else if (line.tag == SettingsTags::Destination)
                target.applyDestination(line.value.isEmpty() ? programFolder : line.value);
        } catch (const Failure &failure) {
            target.lineFailed(line, failure.number());
        }
    }
}
