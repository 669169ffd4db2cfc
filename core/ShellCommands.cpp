#include "ShellCommands.h"

#include "ProgramStarter.h"

#include <QDir>
#include <QUrl>

namespace ShellPaths {

QString thumbnailFolder(const QString &destination)
{
    const QChar sep = QDir::separator();
    return destination + sep + QStringLiteral("image") + sep + QStringLiteral("Thumbnail");
}

QString destinationRoot(const QString &destination)
{
    return destination + QDir::separator();
}

QString galleryPage(const QString &destinationRoot)
{
    return destinationRoot + QStringLiteral("sample.html");
}

} // namespace ShellPaths

ShellCommands::ShellCommands(ProgramStarter &starter, MessageSink &messages)
    : m_starter(starter), m_messages(messages)
{
}

void ShellCommands::openThumbnailFolder(const QString &destination)
{
    const QString folder = ShellPaths::thumbnailFolder(destination);
    if (!m_starter.openFolder(folder))
        reportNotStarted(Texts::FileManagerNotStarted, folder);
}

void ShellCommands::openPageInBrowser(const QString &destination, QString &destinationRoot)
{
    // Shown whether or not a page exists yet; the browser reports a missing one itself.
    m_messages.showMessage(MessageIcon::Information, Texts::CaptionInformation, Texts::OpeningPage);
    destinationRoot = ShellPaths::destinationRoot(destination);
    const QString page = ShellPaths::galleryPage(destinationRoot);
    if (!m_starter.openInBrowser(QUrl::fromLocalFile(page)))
        reportNotStarted(Texts::BrowserNotStarted, page);
}

void ShellCommands::openPageInEditor(const QString &destination, QString &destinationRoot)
{
    m_messages.showMessage(MessageIcon::Information, Texts::CaptionInformation, Texts::OpeningPage);
    destinationRoot = ShellPaths::destinationRoot(destination);
    const QString page = ShellPaths::galleryPage(destinationRoot);
    if (!m_starter.openInTextEditor(page))
        reportNotStarted(Texts::EditorNotStarted, page);
}

void ShellCommands::openWebAddress(const QString &address)
{
    if (!m_starter.openInBrowser(QUrl(address)))
        reportNotStarted(Texts::BrowserNotStarted, address);
}

void ShellCommands::reportNotStarted(const QString &what, const QString &target)
{
    showError(m_messages, what + Texts::CRLF + target);
}
