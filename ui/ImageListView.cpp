/*
 * Turns mouse, keyboard and drop input on the image list into signals; whoever receives them
 * changes the model. A drag of the list's own rows carries only a token, not the rows: the enter,
 * move and drop handlers compare it, and dropEvent then reports the target row for the selection,
 * which is still in place. File URLs take the second branch of those handlers and leave as local
 * paths. The drag handlers share m_dropRow with paintEvent, which draws the insertion line from
 * it.
 */
#include "ui/ImageListView.h"

#include "core/Messages.h"
#include "platform/NativeNames.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace {

// A drag of rows names the list it comes from: only that list takes it.
const QString RowsFormat = QStringLiteral("application/x-thumbwright-list-rows");

QByteArray listToken(const ImageListView *view)
{
    // An address is unique only within one process, so the process id goes in front: process 4120
    // with a view at 0x1f0 gives "4120:1f0".
    return QByteArray::number(QCoreApplication::applicationPid()) + ':'
        + QByteArray::number(reinterpret_cast<quintptr>(view), 16);
}

} // namespace

ImageListView::ImageListView(QWidget *parent)
    : QListView(parent), m_contextMenu(new QMenu(this)),
      m_sortByNameAction(m_contextMenu->addAction(Texts::SortByName)),
      m_sortByShootingTimeAction(m_contextMenu->addAction(Texts::SortByShootingTime))
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setUniformItemSizes(true);
    m_contextMenu->setObjectName(QStringLiteral("menuList"));
    m_sortByNameAction->setObjectName(QStringLiteral("menuSortName"));
    m_sortByShootingTimeAction->setObjectName(QStringLiteral("menuSortTime"));
    connect(this, &QListView::clicked, this, [this] { emit listClicked(); });
    connect(m_sortByNameAction, &QAction::triggered, this, &ImageListView::sortByNameRequested);
    connect(m_sortByShootingTimeAction, &QAction::triggered, this, &ImageListView::sortByShootingTimeRequested);
}

QMimeData *ImageListView::selectedRowsMimeData() const
{
    auto *mime = new QMimeData;
    mime->setData(RowsFormat, listToken(this));
    return mime;
}

// Rows from another list or another running instance have the format but a different token;
// carrying no URLs either, they are refused by the drag handlers.
bool ImageListView::isOwnRows(const QMimeData *mime) const
{
    return mime->hasFormat(RowsFormat) && mime->data(RowsFormat) == listToken(this);
}

int ImageListView::dropRowAt(QPoint pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return model() ? model()->rowCount() : 0;
    // The middle of a row decides: for row 3 covering y 60 to 79 the centre is 69, so y 69 gives 3
    // and y 70 gives 4.
    return pos.y() > visualRect(index).center().y() ? index.row() + 1 : index.row();
}

void ImageListView::startDrag(Qt::DropActions)
{
    if (!selectionModel() || !selectionModel()->hasSelection())
        return;
    // The list's own drag: a drop elsewhere takes nothing, and nothing is removed afterwards.
    auto *drag = new QDrag(this);
    drag->setMimeData(selectedRowsMimeData());
    // Blocks until the drag ends. The result is ignored because the move itself is asked for by
    // selectedRowsDropped during the drop.
    drag->exec(Qt::MoveAction);
    showDropRow(-1);
}

void ImageListView::showDropRow(int row)
{
    // Move events arrive in quick succession; repainting only when the row changes keeps the drag
    // cheap.
    if (row != m_dropRow) {
        m_dropRow = row;
        viewport()->update();
    }
}

void ImageListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (isOwnRows(event->mimeData())) {
        // startDrag offers only a move, while the view's default drop action is copy, so the
        // action is set explicitly.
        event->setDropAction(Qt::MoveAction);
        showDropRow(dropRowAt(event->position().toPoint()));
        return event->accept();
    }
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ImageListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (isOwnRows(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        showDropRow(dropRowAt(event->position().toPoint()));
        return event->accept();
    }
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ImageListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    showDropRow(-1);
    QListView::dragLeaveEvent(event);
}

void ImageListView::dropEvent(QDropEvent *event)
{
    // The line goes first, since receivers of the signals below may change the rows it was placed
    // by.
    showDropRow(-1);
    if (isOwnRows(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        emit selectedRowsDropped(dropRowAt(event->position().toPoint()));
        return;
    }
    if (!event->mimeData()->hasUrls())
        return event->ignore();
    QStringList paths;
    // URLs that are not local files are skipped, so filesDropped can carry an empty list.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(NativeNames::pathOfFileUrl(url));
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit filesDropped(paths);
}

void ImageListView::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::ControlModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        event->accept();
        emit moveSelectedRequested(event->key() == Qt::Key_Up ? -1 : 1);
        // A directly connected receiver has moved the rows by now, so this scrolls to the current
        // row's new place.
        scrollTo(currentIndex());
        return;
    }
    // Compared after the base class has handled the key, so a key that leaves the selection as it
    // was does not count as a click.
    const QItemSelection before = selectionModel() ? selectionModel()->selection() : QItemSelection();
    QListView::keyPressEvent(event);
    if (selectionModel() && selectionModel()->selection() != before)
        emit listClicked();
}

void ImageListView::contextMenuEvent(QContextMenuEvent *event)
{
    m_contextMenu->exec(event->globalPos());
}

void ImageListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (m_dropRow < 0 || !model())
        return;
    // A line where the dragged rows would go: above that row, or below the last one.
    const int rows = model()->rowCount();
    // With 5 rows, drop row 2 puts the line at the top of row 2 and drop row 5 just under row 4;
    // an empty list keeps y at 0.
    int y = 0;
    if (m_dropRow < rows)
        y = visualRect(model()->index(m_dropRow, modelColumn())).top();
    else if (rows > 0)
        y = visualRect(model()->index(rows - 1, modelColumn())).bottom() + 1;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(0, y, viewport()->width(), y);
}
