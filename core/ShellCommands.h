#pragma once

#include "core/Messages.h"

#include <QString>

class ProgramStarter;

// Paths of the shell commands, composed from the destination text exactly as typed: not
// trimmed and not tested, so a destination ending in a separator gives a doubled one (left
// so: the window keeps this text as its DestinationRoot, and the system reads the doubled
// separator as one).
namespace ShellPaths {
// D + separator + "image" + separator + "Thumbnail"
QString thumbnailFolder(const QString &destination);
// D + separator, added also when D already ends in one.
QString destinationRoot(const QString &destination);
// DestinationRoot + "sample.html"
QString galleryPage(const QString &destinationRoot);
} // namespace ShellPaths

// The commands that hand the destination to another program: the thumbnail folder to the
// file manager, the gallery page to the browser or the editor, and the web address of the
// about box to the browser. None of them waits for the program it starts; a folder or page
// that does not exist, and a program that cannot be started, are reported with the place
// meant to be opened.
class ShellCommands {
public:
    ShellCommands(ProgramStarter &starter, MessageSink &messages);

    // "保存先を開く"
    void openThumbnailFolder(const QString &destination);
    // "IEで確認": also sets the window's DestinationRoot.
    void openPageInBrowser(const QString &destination, QString &destinationRoot);
    // "ソースの表示": also sets the window's DestinationRoot.
    void openPageInEditor(const QString &destination, QString &destinationRoot);
    // The link of the about box.
    void openWebAddress(const QString &address);

private:
    void reportWithTarget(const QString &what, const QString &target);

    ProgramStarter &m_starter;
    MessageSink &m_messages;
};
