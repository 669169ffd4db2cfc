/*
 * Lists the files of one folder and offers the selected ones for dragging as file URLs. setPath()
 * refills the rows, each carrying the name as read from the folder in Qt::UserRole beside the
 * decoded text on screen. Lookups by row and the drag data go back to the stored name, since the
 * decoded one need not lead to the file. Clicks and keyboard moves to another row are reported by
 * the same signal.
 */
#include "ui/FileList.h"

#include "core/Messages.h"
#include "platform/NativeNames.h"

#include <QDir>
#include <QKeyEvent>
#include <QMimeData>
#include <QSet>
#include <QUrl>

FileList::FileList(QWidget *parent) : QListWidget(parent)
{
    setAccessibleName(Texts::FileListName);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemClicked, this, [this] { emit fileClicked(); });
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { emit fileDoubleClicked(); });
}

void FileList::setPath(const QString &folder)
{
    m_path = folder;
    clear();
    // By their real bytes, so a name that is not text (from an old archive) is listed too,
    // shown decoded.
    for (const QString &name : NativeNames::sortedAsShown(NativeNames::entriesOf(folder, NativeNames::EntryKind::Files))) {
        auto *row = new QListWidgetItem(NativeNames::shownName(name), this);
        row->setData(Qt::UserRole, name);
    }
}

QString FileList::fileName() const
{
    // With no current row this asks for row -1, for which item() gives null and the name comes
    // back empty.
    return fileNameAt(currentRow());
}

QString FileList::fileNameAt(int row) const
{
    const QListWidgetItem *entry = item(row);
    return entry ? entry->data(Qt::UserRole).toString() : QString();
}

bool FileList::isRowSelected(int row) const
{
    const QListWidgetItem *entry = item(row);
    return entry && entry->isSelected();
}

QStringList FileList::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *FileList::mimeData(const QList<QListWidgetItem *> &items) const
{
    const QDir folder(QDir::fromNativeSeparators(m_path));
    // In the list's order, whatever the order of selecting.
    const QSet<QListWidgetItem *> chosen(items.begin(), items.end());
    QList<QUrl> urls;
    for (int row = 0; row < count(); ++row)
        if (chosen.contains(item(row)))
            urls.append(NativeNames::fileUrl(folder.absoluteFilePath(fileNameAt(row))));
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

void FileList::startDrag(Qt::DropActions)
{
    // Only ever a copy: a move would let the drop target remove our rows.
    QListWidget::startDrag(Qt::CopyAction);
}

void FileList::keyPressEvent(QKeyEvent *event)
{
    // The base class moves the row, so it is compared before and after: Down from row 2 to row 3
    // reports once, Down on the last row reports nothing.
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0)
        emit fileClicked();
}
