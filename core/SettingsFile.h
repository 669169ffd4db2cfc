#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// app.ini: five tagged lines, the tag the first five characters, the value the rest.
namespace SettingsTags {
inline const QString Drive = QStringLiteral("[Drv]");
inline const QString Folder = QStringLiteral("[Fld]");
inline const QString Width = QStringLiteral("[Scp]");
inline const QString Quality = QStringLiteral("[Qlt]");
inline const QString Destination = QStringLiteral("[Sav]");
} // namespace SettingsTags

struct SettingsLine {
    QString tag;
    QString value;
    bool operator==(const SettingsLine &) const = default;
};

struct StoredSettings {
    QString drive;
    QString folder;
    QString width;
    QString quality;
    QString destination;
};

// Splits the file's text (system code page) into lines, in order, nothing trimmed.
QList<SettingsLine> parseSettingsText(const QByteArray &bytes);
// The lines of the file, or none when there is no such plain file.
std::optional<QList<SettingsLine>> readSettingsFile(const QString &path);
QByteArray composeSettingsFile(const StoredSettings &settings);
// Replaces the file with the five lines, atomically. Throws Failure.
void writeSettingsFile(const QString &path, const StoredSettings &settings);

// Where the window applies what it reads. Each setter may throw a Failure when the value
// cannot be applied (a drive that is not ready, a folder that no longer exists).
class SettingsTarget {
public:
    virtual ~SettingsTarget() = default;
    virtual void applyDrive(const QString &value) = 0;
    virtual void applyFolder(const QString &value) = 0;
    virtual void applyWidth(const QString &value) = 0;
    virtual void applyQuality(const QString &value) = 0;
    virtual void applyDestination(const QString &value) = 0;
    // A line could not be applied; the window reports it and falls back to the system drive.
    virtual void lineFailed(const SettingsLine &line, int failureNumber) = 0;
};

// Applies the lines in order, each as soon as it is read; other tags are passed over. A
// line that cannot be applied is reported and passed over, and the lines after it are still
// applied, so the next close does not overwrite the user's other settings with defaults.
// An empty destination, or no file at all, means the program folder.
void applySettings(const std::optional<QList<SettingsLine>> &lines, const QString &programFolder,
                   SettingsTarget &target);
