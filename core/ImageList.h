#pragma once

#include <vector>

#include <QAbstractTableModel>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class MessageSink;

struct ImageEntry {
    QString fileName; // without any folder, in the case it was given; as shown and published
    QString folder;   // always ends with the native separator; by its real bytes (see NativeNames)
    // The name by its real bytes where those are not text (then fileName is their decoded form);
    // else empty.
    QString storedName = {};
    // The entry's file: folder and name joined directly, as the system finds it.
    QString filePath() const { return folder + (storedName.isEmpty() ? fileName : storedName); }
    // The same as it is shown to the user.
    QString shownPath() const;
    bool operator==(const ImageEntry &) const = default;
};

// The ordered list of images to convert. One model with two columns (file name, folder), so
// the visible list and its hidden folder twin are two views of it and never fall out of
// step. The selection of the list is the selection model's selection of column 0.
class ImageList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FileNameColumn = 0, FolderColumn = 1 };
    // Row numbers are 16-bit signed: the list holds at most this many entries.
    static constexpr int MaxEntries = 32767;

    explicit ImageList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Rows can be dragged (to a new place in the list).
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int count() const { return int(m_entries.size()); }
    const ImageEntry &at(int row) const { return m_entries.at(row); }
    const QList<ImageEntry> &entries() const { return m_entries; }

    QItemSelectionModel *selectionModel() { return &m_selection; }
    bool isSelected(int row) const;
    void setSelected(int row, bool selected);

    // Appends an entry and marks it selected, leaving other rows' selection as it was.
    // Returns false, changing nothing, when the list is full.
    bool addEntry(const QString &fileName, const QString &folder);
    // The same for several entries at once (one insertion, one selected range). Appends as
    // many as fit and returns how many that was.
    int appendEntries(const QList<ImageEntry> &entries);
    // The highest selected row, or none.
    std::optional<int> lastSelectedRow() const;
    // Removes the selected rows and places the selection; with nothing selected shows the
    // message and changes nothing. Returns true when rows were removed (the caller then
    // clears the preview).
    bool removeSelectedEntries(MessageSink &messages);

    // The order is the user's: the page, the run's order of work and the preview follow it.
    // Each keeps the selection and the current row on the entries they were on.
    // The selected rows, in their order, before row (count() for the end).
    void moveSelectedTo(int row);
    // The selected rows one place up (step -1) or down (+1); a block at the list's end stays.
    void moveSelected(int step);
    // By file name (numbers by their value, case-blind), then folder.
    void sortByName();
    // By when each photo was taken (shootingTime), then by name.
    void sortByShootingTime();

private:
    // The rows in a new order: order[i] is the row that becomes row i.
    void reorder(const std::vector<int> &order);

    QList<ImageEntry> m_entries;
    QItemSelectionModel m_selection;
};

// When the photo was taken: its EXIF DateTimeOriginal, read from the start of a JPEG, else the
// file's modification time; nothing when neither can be had.
std::optional<QDateTime> shootingTime(const ImageEntry &entry);

// One add command (add button, drop): adds each accepted name, collects the refused ones and
// those that no longer fit, and reports them once, after the command has done what it could.
class ImageListAddition {
public:
    explicit ImageListAddition(ImageList &list) : m_list(list) {}
    // fileName and folder by their real bytes, as the file browser lists them.
    void add(const QString &fileName, const QString &folder);
    void finish(MessageSink &messages);

private:
    // A name added, in the order of the command; whether its file is a picture's is looked up
    // for all of them at once when the command is done.
    struct Candidate {
        ImageEntry entry;
        bool nameAccepted = false;
        bool specialFile = false;
    };

    ImageList &m_list;
    std::vector<Candidate> m_candidates;
    QStringList m_undecodable; // shown paths of names that are neither text nor Shift_JIS
};
