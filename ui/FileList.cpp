#include "ui/FileList.h"

#include "core/Messages.h"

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
    const QStringList names = QDir(QDir::fromNativeSeparators(folder))
                                  .entryList(QDir::Files | QDir::NoDotAndDotDot,
                                             QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    addItems(names);
}

QString FileList::fileName() const
{
    return fileNameAt(currentRow());
}

QString FileList::fileNameAt(int row) const
{
    const QListWidgetItem *entry = item(row);
    return entry ? entry->text() : QString();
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
            urls.append(QUrl::fromLocalFile(folder.absoluteFilePath(item(row)->text())));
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
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0)
        emit fileClicked();
}
