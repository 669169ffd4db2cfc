#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// What the program keeps of one destination's page outside the destination, so a web server
// never hands it out: backups of pages the user edited, the entry blocks of photos no longer
// listed, and which page it last wrote there. One folder per destination below the history
// root, named by the destination's last folder and a digest of its whole path.
class PageHistory {
public:
    // The root: $XDG_STATE_HOME/thumbwright/backups (~/.local/state/thumbwright/backups).
    static QString defaultRoot();

    PageHistory(const QString &root, const QString &destinationRoot);
    const QString &folder() const { return m_folder; }
    QString keptBlocksFile() const;

    // The program wrote exactly these bytes there last.
    bool isLastWritten(QByteArrayView page) const;
    // The newest backup, when it holds exactly these bytes; else empty.
    QString newestBackupHolding(QByteArrayView page) const;
    // Copies the page at pagePath into a new backup named by the time, then drops all but
    // the newest ones; returns its path. Throws Failure.
    QString keepBackup(const QString &pagePath, const QDateTime &now);
    // The kept blocks as they were saved (empty when there are none). Throws Failure.
    QByteArray keptBlocks() const;
    void saveKeptBlocks(const QByteArray &blocks);
    // Notes the page about to take its place. Throws Failure.
    void rememberWritten(QByteArrayView page);
    // Moves the backups earlier versions left beside the page (sample.html.<time>.bak, the
    // folder a web server hands out) in with the others; returns how many. Throws Failure.
    int takeBackupsFrom(const QString &destinationRoot);

    static constexpr int KeptBackups = 20;

private:
    void makeFolder();
    QStringList backups() const; // oldest first

    QString m_folder;
    QString m_destination;
};
