#pragma once

#include <QListView>
#include <QStringList>

// The visible list of images to convert. Takes drops of files (a list of file URLs) from the
// file manager or the file list; only the drop itself is handled.
class ImageListView : public QListView {
    Q_OBJECT
public:
    explicit ImageListView(QWidget *parent = nullptr);

signals:
    // A row was clicked, or the selection was moved with the keyboard.
    void listClicked();
    // Local paths of the dropped files, native separators, in the order of the drop.
    void filesDropped(const QStringList &paths);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
