#include "core/ImageList.h"

#include "core/FileOps.h"
#include "core/ImageNames.h"
#include "core/Failure.h"
#include "core/Messages.h"
#include "core/SourceImage.h"
#include "platform/NativeNames.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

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

Qt::ItemFlags ImageList::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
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

namespace {

// A stable sort of the rows by less, applied to the list.
std::vector<int> rowsInOrder(int count)
{
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    return order;
}

template <typename Less>
std::vector<int> sortedRows(int count, Less &&less)
{
    std::vector<int> order = rowsInOrder(count);
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

// Names as people order them: runs of digits by their value, the rest case-blind. Negative,
// zero or positive as a comes before, with or after b.
int compareNames(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros aside, the longer number is the larger, else the first digit apart.
            QStringView da = QStringView(a).sliced(i, ei - i), db = QStringView(b).sliced(j, ej - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.sliced(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.sliced(1);
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        if (const int c = QStringView(a).sliced(i, 1).compare(QStringView(b).sliced(j, 1), Qt::CaseInsensitive); c != 0)
            return c;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return a.compare(b); // equal but for case or leading zeros: still one order
}

// How far into a photo its EXIF block is looked for: it is its first segments' business.
constexpr qint64 ShootingTimeHeadBytes = 256 * 1024;

} // namespace

void ImageList::reorder(const std::vector<int> &order)
{
    if (std::is_sorted(order.begin(), order.end()))
        return;
    std::vector<int> newRow(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        newRow[size_t(order[i])] = int(i);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<ImageEntry> entries;
    entries.reserve(count());
    for (const int row : order)
        entries.append(m_entries.at(row));
    m_entries = std::move(entries);
    // The selection and the current row are persistent indexes: they move with their rows.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to.append(index.isValid() ? this->index(newRow[size_t(index.row())], index.column()) : index);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ImageList::moveSelectedTo(int row)
{
    row = std::clamp(row, 0, count());
    std::vector<int> before, selected, after;
    for (int i = 0; i < count(); ++i)
        (isSelected(i) ? selected : i < row ? before : after).push_back(i);
    std::vector<int> order = std::move(before);
    order.insert(order.end(), selected.begin(), selected.end());
    order.insert(order.end(), after.begin(), after.end());
    reorder(order);
}

void ImageList::moveSelected(int step)
{
    std::vector<int> order = rowsInOrder(count());
    // Each selected row changes place with the unselected one beside it; one that meets the
    // list's end or another selected row that could not move stays.
    const int n = count();
    for (int k = 0; k < n; ++k) {
        const int i = step < 0 ? k : n - 1 - k;
        const int j = i + step;
        if (j < 0 || j >= n || !isSelected(order[size_t(i)]) || isSelected(order[size_t(j)]))
            continue;
        std::swap(order[size_t(i)], order[size_t(j)]);
    }
    reorder(order);
}


void ImageList::sortByName()
{
    const auto byName = [](const ImageEntry &a, const ImageEntry &b) {
        const int names = compareNames(a.fileName, b.fileName);
        return names != 0 ? names < 0 : compareNames(a.folder, b.folder) < 0;
    };
    reorder(sortedRows(count(), [&](int a, int b) { return byName(m_entries[a], m_entries[b]); }));
}

void ImageList::sortByShootingTime()
{
    // Read for all at once, off this thread's loop, as the addition's checks are.
    const QList<std::optional<QDateTime>> times = QtConcurrent::blockingMapped(m_entries, &shootingTime);
    // Photos without any time go last, in name order.
    reorder(sortedRows(count(), [&](int a, int b) {
        const std::optional<QDateTime> &ta = times[a], &tb = times[b];
        if (ta.has_value() != tb.has_value())
            return ta.has_value();
        if (ta && *ta != *tb)
            return *ta < *tb;
        return compareNames(m_entries[a].fileName, m_entries[b].fileName) < 0;
    }));
}

std::optional<QDateTime> shootingTime(const ImageEntry &entry)
{
    try {
        FileOps::FileReader file(entry.filePath());
        QByteArray head(std::min(file.size(), ShootingTimeHeadBytes), Qt::Uninitialized);
        head.resize(file.readAt(0, head.data(), head.size()));
        const QDateTime taken =
            QDateTime::fromString(exifDateTimeOriginal(head), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
        if (taken.isValid())
            return taken;
        return QDateTime::fromMSecsSinceEpoch(file.stamp().modifiedNs / 1000000);
    } catch (const Failure &) {
        // A file gone or changed since it was listed has no time; the run will say why.
        return std::nullopt;
    }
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
