#pragma once

#include <QListWidget>

// The folder list in its classic form: the chain of folders from the root down to the current
// folder, then the current folder's subfolders. A single click selects an entry without
// opening it; a double click (or Enter) opens it. Reports a change whenever the folder it shows
// becomes a different one, whether the user opened it or code set it.
class FolderList : public QListWidget {
    Q_OBJECT
public:
    enum class OpenResult { Opened, Unchanged, NotFound, NotListable };

    explicit FolderList(QWidget *parent = nullptr);

    // The current folder with native separators, without a trailing separator except at a root.
    QString path() const;
    // Shows the folder (a relative one is taken from the process's current folder).
    OpenResult setPath(const QString &folder);
    // The full path of the entry in row, native separators.
    QString entryPath(int row) const;

signals:
    void pathChanged(const QString &path);
    // An entry was clicked (selected, not opened).
    void entryClicked(const QString &path);
    // The user tried to open a folder that cannot be shown.
    void openFailed(const QString &path, FolderList::OpenResult result);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openRow(int row);
    void rebuild();

    QString m_path; // forward slashes, cleaned, absolute
};
