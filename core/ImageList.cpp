#include "ImageList.h"

#include "ImageNames.h"
#include "Messages.h"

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
        return entry.filePath();
    return index.column() == FileNameColumn ? entry.fileName : entry.folder;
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

bool ImageList::AddImageEntry(const QString &fileName, const QString &folder)
{
    if (count() >= MaxEntries)
        return false;
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(ImageEntry{fileName, folder});
    endInsertRows();
    setSelected(row, true);
    return true;
}

std::optional<int> ImageList::FindLastSelected() const
{
    std::optional<int> last;
    for (int row = 0; row < count(); ++row)
        if (isSelected(row))
            last = row;
    return last;
}

bool ImageList::RemoveSelectedEntries(MessageSink &messages)
{
    std::optional<int> r = FindLastSelected();
    if (!r) {
        showError(messages, Texts::NothingToRemove);
        return false;
    }
    for (int i = count() - 1; i >= 0; --i) {
        if (!isSelected(i))
            continue;
        r = i;
        beginRemoveRows(QModelIndex(), i, i);
        m_entries.removeAt(i);
        endRemoveRows();
    }
    // r is now the lowest removed row; every remaining row is unselected.
    m_selection.clearSelection();
    if (*r > 0)
        setSelected(*r - 1, true);
    else if (count() > 0)
        setSelected(0, true);
    return true;
}

void ImageListAddition::add(const QString &fileName, const QString &folder)
{
    if (!IsAcceptedImageName(fileName))
        m_refused.append(fileName);
    else if (!m_list.AddImageEntry(fileName, folder))
        m_notAdded.append(folder + fileName);
}

void ImageListAddition::finish(MessageSink &messages)
{
    if (!m_refused.isEmpty())
        showError(messages, Texts::severalRefusalMessage(m_refused));
    if (!m_notAdded.isEmpty()) {
        // A box with thousands of lines would not fit the screen: name the first few.
        constexpr int Shown = 20;
        QString text = Texts::ListFull + Texts::CRLF + m_notAdded.mid(0, Shown).join(Texts::CRLF);
        if (m_notAdded.size() > Shown)
            text += Texts::CRLF + QStringLiteral("ほか%1件").arg(m_notAdded.size() - Shown);
        showError(messages, text);
    }
    m_refused.clear();
    m_notAdded.clear();
}
