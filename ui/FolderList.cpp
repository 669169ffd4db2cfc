/*
 * Shows one folder as an indented chain of its parents followed by its subfolders, and moves to
 * another folder on request. Code calls setPath() directly, while a double click or Enter gets
 * there through openRow(). setPath() checks the folder first, and only then stores it in m_path,
 * has rebuild() recreate the rows from it and emits pathChanged. Each row carries its full path
 * and its depth as item data, the depth being read by the delegate that draws the indent.
 */
#include "ui/FolderList.h"

#include "core/Messages.h"
#include "platform/NativeNames.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int DepthRole = Qt::UserRole + 1;
constexpr int Indent = 10;

// Indents each entry by its depth, so the chain reads as a path going down.
class IndentingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem indented(option);
        // An entry at depth 3 starts 3 * 10 = 30 pixels further right, while its right edge stays
        // in place.
        indented.rect.adjust(index.data(DepthRole).toInt() * Indent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += index.data(DepthRole).toInt() * Indent;
        return size;
    }
};

} // namespace

FolderList::FolderList(QWidget *parent) : QListWidget(parent)
{
    setAccessibleName(Texts::FolderListName);
    setItemDelegate(new IndentingDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit entryClicked(item->data(PathRole).toString()); });
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) { openRow(row(item)); });
}

QString FolderList::path() const
{
    return QDir::toNativeSeparators(m_path);
}

QString FolderList::entryPath(int row) const
{
    const QListWidgetItem *entry = item(row);
    return entry ? entry->data(PathRole).toString() : QString();
}

FolderList::OpenResult FolderList::setPath(const QString &folder)
{
    if (folder.isEmpty())
        return OpenResult::NotFound;
    const QFileInfo info(QDir::fromNativeSeparators(folder));
    const QString target = QDir::cleanPath(info.absoluteFilePath());
    // Returns before the access check and without a signal, so Unchanged does not tell whether the
    // folder still exists.
    if (target == m_path)
        return OpenResult::Unchanged;
    // By the path's real bytes: a folder from an old archive opens like any other.
    switch (NativeNames::folderAccess(target)) {
    case NativeNames::FolderAccess::NotAFolder: return OpenResult::NotFound;
    case NativeNames::FolderAccess::NotListable: return OpenResult::NotListable;
    case NativeNames::FolderAccess::Listable: break;
    }
    // Reached only for a folder that can be listed; after a refusal the old folder and its rows
    // stay. rebuild() reads m_path, so it has to be set first.
    m_path = target;
    rebuild();
    emit pathChanged(path());
    return OpenResult::Opened;
}

void FolderList::rebuild()
{
    clear();
    QStringList chain;
    // For /srv/photos the chain becomes /, /srv, /srv/photos. The path of a root is the root
    // itself, which ends the loop; this relies on m_path being absolute and cleaned.
    for (QString at = m_path;;) {
        chain.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }

    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto addEntry = [this](const QString &fullPath, const QString &label, const QIcon &icon, int depth) {
        auto *entry = new QListWidgetItem(icon, label, this);
        entry->setData(PathRole, QDir::toNativeSeparators(fullPath));
        entry->setData(DepthRole, depth);
        entry->setToolTip(NativeNames::shownPath(QDir::toNativeSeparators(fullPath)));
        return entry;
    };
    QListWidgetItem *current = nullptr;
    for (int depth = 0; depth < chain.size(); ++depth) {
        const QString &fullPath = chain.at(depth);
        // A root has no file name, so it is labelled with its whole path.
        const QString label = depth == 0 ? QDir::toNativeSeparators(fullPath)
                                         : NativeNames::shownName(QFileInfo(fullPath).fileName());
        current = addEntry(fullPath, label, openIcon, depth);
    }
    const QStringList subfolders =
        NativeNames::sortedAsShown(NativeNames::entriesOf(m_path, NativeNames::EntryKind::Folders));
    // Subfolders sit one step below the current folder: with a chain of three at depths 0 to 2
    // they get depth 3. cleanPath() removes the double separator that joining to a root gives.
    for (const QString &name : subfolders)
        addEntry(QDir::cleanPath(m_path + QLatin1Char('/') + name), NativeNames::shownName(name), closedIcon,
                 int(chain.size()));
    // The last chain entry, which is the folder shown. The chain holds at least m_path, so this is
    // not null.
    setCurrentItem(current);
    scrollToItem(current);
}

void FolderList::openRow(int row)
{
    const QString target = entryPath(row);
    if (target.isEmpty())
        return;
    const OpenResult result = setPath(target);
    if (result == OpenResult::NotFound || result == OpenResult::NotListable)
        emit openFailed(target, result);
}

void FolderList::keyPressEvent(QKeyEvent *event)
{
    // Handled here without the base class, so that Enter does the same as a double click.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
        openRow(currentRow());
        return;
    }
    QListWidget::keyPressEvent(event);
}
