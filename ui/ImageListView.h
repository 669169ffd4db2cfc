#pragma once

#include <QListView>
#include <QStringList>

class QAction;
class QMenu;
class QMimeData;

// The visible list of images to convert. Takes drops of files (a list of file URLs) from the
// file manager or the file list, and drags of its own selected rows to a new place; a context
// menu sorts it, Ctrl+Up and Ctrl+Down move the selected rows. It only says what was asked:
// the window changes the list.
class ImageListView : public QListView {
    Q_OBJECT
public:
    explicit ImageListView(QWidget *parent = nullptr);

    // What a drag of this list's selected rows carries.
    QMimeData *selectedRowsMimeData() const;
    // The row a drop at pos (viewport coordinates) puts rows before; the model's row count
    // below the last row.
    int dropRowAt(QPoint pos) const;

signals:
    // A row was clicked, or the selection was moved with the keyboard.
    void listClicked();
    // Local paths of the dropped files, native separators, in the order of the drop.
    void filesDropped(const QStringList &paths);
    // The selected rows were dragged before row (the row count: to the end).
    void selectedRowsDropped(int row);
    // Ctrl+Up (-1) or Ctrl+Down (+1).
    void moveSelectedRequested(int step);
    void sortByNameRequested();
    void sortByShootingTimeRequested();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool isOwnRows(const QMimeData *mime) const;
    // Where the line that shows a drop of rows is drawn, or -1.
    void showDropRow(int row);

    QMenu *m_contextMenu;
    QAction *m_sortByNameAction;
    QAction *m_sortByShootingTimeAction;
    int m_dropRow = -1;
};
