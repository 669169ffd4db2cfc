#include "core/ImageList.h"

#include "core/FileOps.h"
#include "core/ImageNames.h"
#include "core/Messages.h"
#include "platform/NativeNames.h"

#include <QtConcurrent/QtConcurrentMap>

ImageList::ImageList(QObject *parent) : QAbstractTableModel(parent), m_selection(this) {}

int ImageList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int ImageList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ImageList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const ImageEntry &entry = m_entries.at(index.row());
    if (role == Qt::ToolTipRole)
        return entry.shownPath();
    return index.column() == FileNameColumn ? entry.fileName : NativeNames::shownPath(entry.folder);
}

bool ImageList::isSelected(int row) const
{
    return m_selection.isSelected(index(row, FileNameColumn));
}

void ImageList::setSelected(int row, bool selected)
{
    m_selection.select(index(row, FileNameColumn),
                       selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

bool ImageList::addEntry(const QString &fileName, const QString &folder)
{
    return appendEntries({ImageEntry{fileName, folder}}) == 1;
}

int ImageList::appendEntries(const QList<ImageEntry> &entries)
{
    const int n = int(std::min<qsizetype>(entries.size(), MaxEntries - count()));
    if (n <= 0)
        return 0;
    const int first = count();
    beginInsertRows(QModelIndex(), first, first + n - 1);
    m_entries.append(entries.mid(0, n));
    endInsertRows();
    m_selection.select(QItemSelection(index(first, FileNameColumn), index(first + n - 1, FileNameColumn)),
                       QItemSelectionModel::Select);
    return n;
}

std::optional<int> ImageList::lastSelectedRow() const
{
    // The highest row of any selected range: the same as scanning every row, without the scan.
    std::optional<int> last;
    for (const QItemSelectionRange &range : m_selection.selection())
        if (range.left() <= FileNameColumn && FileNameColumn <= range.right())
            last = std::max(last.value_or(-1), range.bottom());
    return last;
}

bool ImageList::removeSelectedEntries(MessageSink &messages)
{
    if (!lastSelectedRow()) {
        showError(messages, Texts::NothingToRemove);
        return false;
    }
    // Remove from the bottom up, a run of adjacent selected rows at a time.
    int lowest = count();
    for (int i = count() - 1; i >= 0; --i) {
        if (!isSelected(i))
            continue;
        int top = i;
        while (top > 0 && isSelected(top - 1))
            --top;
        beginRemoveRows(QModelIndex(), top, i);
        m_entries.remove(top, i - top + 1);
        endRemoveRows();
        lowest = top;
        i = top;
    }
    // Every remaining row is unselected; the row before the lowest removed one gets the mark.
    m_selection.clearSelection();
    if (lowest > 0)
        setSelected(lowest - 1, true);
    else if (count() > 0)
        setSelected(0, true);
    return true;
}

QString ImageEntry::shownPath() const
{
    return NativeNames::shownPath(folder) + fileName;
}

void ImageListAddition::add(const QString &fileName, const QString &folder)
{
    // A name from an old archive is listed by its decoded form and read by its real bytes; one
    // that does not decode could not be published under any name the page can point to.
    const QString shown = NativeNames::shownName(fileName);
    if (!NativeNames::isDecodable(fileName)) {
        m_undecodable.append(NativeNames::shownPath(folder) + shown);
        return;
    }
    m_candidates.push_back(
        {ImageEntry{shown, folder, shown == fileName ? QString() : fileName}, isAcceptedImageName(shown)});
}

void ImageListAddition::finish(MessageSink &messages)
{
    // A FIFO or a device under a picture's name is no picture, and reading one could hang.
    // Thousands of files dropped at once are looked up side by side.
    QtConcurrent::blockingMap(m_candidates, [](Candidate &candidate) {
        if (candidate.nameAccepted)
            candidate.specialFile = FileOps::isSpecialFile(candidate.entry.filePath());
    });
    QList<ImageEntry> accepted;
    QStringList refused;
    for (Candidate &candidate : m_candidates) {
        if (candidate.nameAccepted && !candidate.specialFile)
            accepted.append(std::move(candidate.entry));
        else
            refused.append(candidate.entry.fileName);
    }
    m_candidates.clear();
    const int added = m_list.appendEntries(accepted);
    // One command, one box: each kind of refusal under its own heading, an empty line between.
    QStringList refusals;
    if (!refused.isEmpty())
        refusals.append(Texts::severalRefusalMessage(refused));
    if (!m_undecodable.isEmpty())
        refusals.append(Texts::undecodableNamesMessage(m_undecodable));
    if (added < accepted.size()) {
        // A box with thousands of lines would not fit the screen: name the first few.
        constexpr int Shown = 20;
        const QList<ImageEntry> notAdded = accepted.mid(added);
        QString text = Texts::ListFull;
        for (const ImageEntry &entry : notAdded.mid(0, Shown))
            text += Texts::CRLF + entry.shownPath();
        if (notAdded.size() > Shown)
            text += Texts::CRLF + Texts::andMore(int(notAdded.size() - Shown));
        refusals.append(text);
    }
    if (!refusals.isEmpty())
        showError(messages, refusals.join(Texts::CRLF + Texts::CRLF));
    m_undecodable.clear();
}
