#pragma once

#include <QListWidget>

// The file list: every ordinary file of one folder, whatever its name. Extended selection;
// the selected files can be dragged out as a list of file URLs.
class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget *parent = nullptr);

    // The folder shown, native separators, as it was given.
    QString path() const { return m_path; }
    // Lists the folder's files anew.
    void setPath(const QString &folder);
    // The name in the current row (the one with the focus frame), or empty when no row is current.
    QString fileName() const;
    QString fileNameAt(int row) const;
    bool isRowSelected(int row) const;

signals:
    // The current file was clicked, or moved to with the keyboard.
    void fileClicked();
    void fileDoubleClicked();

protected:
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_path;
};
