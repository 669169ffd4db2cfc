#pragma once

#include <QString>

namespace ProgramLocation {
// The folder of the running executable, with native separators and no trailing separator.
QString programFolder();
// Where an installed program keeps its read-only files: the data folder of its install
// prefix (<prefix>/share/thumbwright beside <prefix>/bin), found from the program folder so
// that a prefix moved as a whole (DESTDIR, a relocated tree) still works.
QString installedDataFolder(const QString &programFolder);
// Whether the program runs from an install tree: no sample.css beside it, but one in the
// installed data folder. A build tree or a copied program folder keeps it beside the program.
bool isInstalled(const QString &programFolder);
// The folder whose sample.css a run copies: the installed data folder for an installed
// program, else the program folder (where the run may also find it missing).
QString styleSheetFolder(const QString &programFolder);
// What stands for the program folder as the destination when none is stored, and as the
// destination dialog's fall-back: the program folder, or the user's home folder for an
// installed program, whose folder belongs to the system and is no place for a gallery.
QString defaultDestination(const QString &programFolder);
// Where app.ini lives: the program folder, or the per-user configuration folder when the
// program folder cannot be written or belongs to an installed program, so settings are never
// lost and a program run with rights over its own folder never writes into it.
QString settingsFolder(const QString &programFolder, const QString &userConfigFolder);
// The per-user configuration folder of the program.
QString userConfigFolder();
} // namespace ProgramLocation
