/*
 * Turns the typed destination into a folder or page path, checks that it exists and hands it to
 * the program starter. Each command ends at its first failure, which goes through one helper to
 * the message sink as an error. The page commands also write the composed root back to the
 * caller's string, while the folder command leaves no such trace.
 */
#include "core/ShellCommands.h"

#include "core/DestinationLayout.h"
#include "core/FileOps.h"
#include "platform/NativeNames.h"
#include "platform/ProgramStarter.h"

#include <QDir>
#include <QUrl>

namespace ShellPaths {

QString thumbnailFolder(const QString &destination)
{
    return DestinationLayout::thumbnailFolder(destinationRoot(destination));
}

QString destinationRoot(const QString &destination)
{
    // "out" becomes "out/" where the separator is a slash; an empty destination becomes the
    // separator alone.
    return destination + QDir::separator();
}

// Takes the root with its separator already added, unlike thumbnailFolder, which adds it itself.
QString galleryPage(const QString &destinationRoot)
{
    return DestinationLayout::page(destinationRoot);
}

} // namespace ShellPaths

ShellCommands::ShellCommands(ProgramStarter &starter, MessageSink &messages)
    : m_starter(starter), m_messages(messages)
{
}

void ShellCommands::openThumbnailFolder(const QString &destination)
{
    const QString folder = ShellPaths::thumbnailFolder(destination);
    // By the paths' real bytes: a destination in a folder from an old archive is there too.
    if (NativeNames::folderAccess(folder) == NativeNames::FolderAccess::NotAFolder)
        return reportWithTarget(Texts::FolderNotFound, folder);
    // Reached for every access result but NotAFolder, so a folder that exists but has some other
    // access result is still handed over.
    if (!m_starter.openFolder(folder))
        reportWithTarget(Texts::FileManagerNotStarted, folder);
}

void ShellCommands::openPageInBrowser(const QString &destination, QString &destinationRoot)
{
    // Shown whether or not a page exists yet.
    m_messages.showMessage(MessageIcon::Information, Texts::CaptionInformation, Texts::OpeningPage);
    // Set before the page is looked for, so the caller's root changes even when the page is
    // missing.
    destinationRoot = ShellPaths::destinationRoot(destination);
    const QString page = ShellPaths::galleryPage(destinationRoot);
    // Handed a missing page, a desktop without a handler for it does nothing at all.
    if (!FileOps::isPlainFile(page))
        return reportWithTarget(Texts::PageNotFound, page);
    if (!m_starter.openInBrowser(NativeNames::fileUrl(page)))
        reportWithTarget(Texts::BrowserNotStarted, page);
}

void ShellCommands::openPageInEditor(const QString &destination, QString &destinationRoot)
{
    m_messages.showMessage(MessageIcon::Information, Texts::CaptionInformation, Texts::OpeningPage);
    destinationRoot = ShellPaths::destinationRoot(destination);
    const QString page = ShellPaths::galleryPage(destinationRoot);
    if (!FileOps::isPlainFile(page))
        return reportWithTarget(Texts::PageNotFound, page);
    // Takes the plain path, where the browser needs a file URL.
    if (!m_starter.openInTextEditor(page))
        reportWithTarget(Texts::EditorNotStarted, page);
}

void ShellCommands::openWebAddress(const QString &address)
{
    if (!m_starter.openInBrowser(QUrl(address)))
        reportWithTarget(Texts::BrowserNotStarted, address);
}

void ShellCommands::reportWithTarget(const QString &what, const QString &target)
{
    // The reason comes first, then the target on its own line.
    showError(m_messages, what + Texts::CRLF + NativeNames::shownPath(target));
}
