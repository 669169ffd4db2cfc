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
// destination dialog's fall-back: the program folder, or for an installed program, whose
// folder belongs to the system, a folder of its own (galleryFolder()) that the first run makes.
QString defaultDestination(const QString &programFolder);
// An installed program's own destination: "Thumbwright" in the user's pictures folder, or in
// the home folder where there is no pictures folder (a run makes only the last level), so a
// first run never scatters its files into the home folder itself.
QString galleryFolder();
// Where app.ini lives: the program folder, or the per-user configuration folder when the
// program folder cannot be written or belongs to an installed program, so settings are never
// lost and a program run with rights over its own folder never writes into it.
QString settingsFolder(const QString &programFolder, const QString &userConfigFolder);
// The per-user configuration folder of the program: one folder, "thumbwright", in the user's
// configuration folder.
QString userConfigFolder();
// Where earlier versions kept app.ini in the per-user configuration folder (a folder doubled
// by the organisation's and the program's names). Read when app.ini lives in
// userConfigFolder() and is not there yet, so an upgrade keeps the user's settings; empty for
// any other settings folder.
QString previousSettingsFile(const QString &settingsFolder);
} // namespace ProgramLocation
