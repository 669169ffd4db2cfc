/*
 * Turns clicks, keyboard selection changes and file drops on a list view into two signals; a drop
 * is only reported, and adding the files to the model is left to the receiver.
 */
#include "ui/ImageListView.h"

#include "platform/NativeNames.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

ImageListView::ImageListView(QWidget *parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDefaultDropAction(Qt::CopyAction);
    setUniformItemSizes(true);
    connect(this, &QListView::clicked, this, [this] { emit listClicked(); });
}

// The base class is not called, since it would ask the model about the data; having URLs is enough
// here.
void ImageListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ImageListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ImageListView::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    QStringList paths;
    // Other URLs are skipped, so a drop of web links alone still emits, with an empty list.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(NativeNames::pathOfFileUrl(url));
    // Reports a copy even when a move was proposed, as a source told of a move may delete its
    // files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit filesDropped(paths);
}

void ImageListView::keyPressEvent(QKeyEvent *event)
{
    // Copied before the base class handles the key, so a key that leaves the selection unchanged
    // emits nothing.
    const QItemSelection before = selectionModel() ? selectionModel()->selection() : QItemSelection();
    QListView::keyPressEvent(event);
    if (selectionModel() && selectionModel()->selection() != before)
        emit listClicked();
}
