#pragma once

#include <QString>
#include <QUrl>

// Starts the desktop's own programs on a folder, a page or an address, without waiting for
// them. A path or address is always handed over as one argument and never through a shell,
// so blanks or shell characters in a folder name cannot change what runs.
// Each call returns false when no program could be started; the caller tells the user.
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // The file manager on a folder.
    virtual bool openFolder(const QString &folder) = 0;
    // The web browser on a local page (a file URL) or a web address.
    virtual bool openInBrowser(const QUrl &pageOrAddress) = 0;
    // The text editor on a file.
    virtual bool openInTextEditor(const QString &file) = 0;
};
