#pragma once

#include "platform/ProgramStarter.h"

#include <QStringList>
#include <optional>

// The starter of the running desktop: the file manager and the browser through the
// desktop's URL handlers, the editor through the default application for plain text.
class DesktopProgramStarter : public ProgramStarter {
public:
    bool openFolder(const QString &folder) override;
    bool openInBrowser(const QUrl &pageOrAddress) override;
    bool openInTextEditor(const QString &file) override;

    struct Command {
        QString program;
        QStringList arguments;
        friend bool operator==(const Command &, const Command &) = default;
    };
    // The command a desktop entry (the text of a .desktop file) gives for opening one file,
    // with the file as exactly one argument. Nothing for an entry that is hidden, needs a
    // terminal, or has no usable Exec line.
    static std::optional<Command> commandFromDesktopEntry(const QString &entryText, const QString &file);
    // The file URL handed to the desktop for a local path: made absolute, with repeated
    // separators collapsed so that a doubled one cannot make a host of the first folder.
    static QUrl localFileUrl(const QString &path);
};
