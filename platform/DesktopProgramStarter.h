#pragma once

#include "platform/ProgramStarter.h"


// The starter of the running desktop: the file manager and the browser through the
// desktop's URL handlers, the editor through the default application for plain text (or,
// without one, the first common graphical editor installed).
class DesktopProgramStarter : public ProgramStarter {
public:
    bool openFolder(const QString &folder) override;
    bool openInBrowser(const QUrl &pageOrAddress) override;
    bool openInTextEditor(const QString &file) override;

    // The file URL handed to the desktop for a local path: made absolute, with repeated
    // separators collapsed so that a doubled one cannot make a host of the first folder.
    static QUrl localFileUrl(const QString &path);
};
