#pragma once

#include <QString>

namespace ProgramLocation {
// The folder of the running executable, with native separators and no trailing separator.
QString programFolder();
// Where app.ini lives: the program folder, or the per-user configuration folder when the
// program folder cannot be written (an installed program), so settings are never lost.
QString settingsFolder(const QString &programFolder, const QString &userConfigFolder);
// The per-user configuration folder of the program.
QString userConfigFolder();
} // namespace ProgramLocation
