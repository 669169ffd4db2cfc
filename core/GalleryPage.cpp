#include "core/GalleryPage.h"

#include "core/DestinationLayout.h"
#include "core/FileOps.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "core/PageCarryOver.h"
#include "core/PageHistory.h"
#include "core/StagedFile.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace {

// A block kept from an earlier run waits for one of the listed photos: it comes back also
// into a page that otherwise holds nothing of the user's.
bool waitsForAListedPhoto(const OldPage &kept, const QList<GalleryItem> &items)
{
    if (!kept.notCarried.isEmpty() || kept.entries.isEmpty())
        return false;
    QSet<QString> links;
    for (const OldEntry &entry : kept.entries)
        links.insert(entry.copyLink);
    return std::any_of(items.begin(), items.end(),
                       [&](const GalleryItem &item) { return links.contains(DestinationLayout::copyLink(item.fileName)); });
}

} // namespace

PageOutcome writeGalleryPage(const QString &destinationRoot, const QList<GalleryItem> &items,
                             const ThumbnailWidth &width, const QString &historyRoot, const QDateTime &now)
{
    const QString path = DestinationLayout::page(destinationRoot);
    PageHistory history(historyRoot, destinationRoot);
    PageOutcome outcome;
    outcome.historyFolder = history.folder();
    QByteArray page;
    std::optional<QByteArray> keptBlocks;
    QByteArray restoredBlocks;
    bool keepOld = false;
    if (FileOps::isPlainFile(path)) {
        const std::optional<QByteArray> bytes = readOldPageFile(path);
        if (!bytes) {
            outcome.notCarried = Texts::pageTooLarge(FileOps::currentStamp(path).size, Limits::MaxOldPageBytes);
            keepOld = true;
        } else if (const OldPage old = readOldPage(*bytes); !old.notCarried.isEmpty()) {
            outcome.notCarried = old.notCarried;
            keepOld = true;
        } else if (const OldPage kept = readEntryBlocks(history.keptBlocks());
                   !old.programWritten || waitsForAListedPhoto(kept, items)) {
            // A kept file that cannot be read is left as it is.
            const bool keptReadable = kept.notCarried.isEmpty();
            const CarriedPage carried = carryOver(old, items, width, keptReadable ? kept : OldPage{});
            page = carried.page;
            if (keptReadable) {
                keptBlocks = carried.kept;
                restoredBlocks = carried.restored;
            }
            outcome.carriedOver = true;
            outcome.carried = carried.carried;
            outcome.setAside = carried.setAside;
            keepOld = !old.programWritten && page != *bytes;
        }
        // Nothing of the user's is lost when the old page is the program's own last one, or
        // kept already.
        if (keepOld && bytes) {
            if (history.isLastWritten(*bytes) || !(outcome.backup = history.newestBackupHolding(*bytes)).isEmpty())
                keepOld = false;
        }
    }
    if (!outcome.carriedOver)
        page = utf8TextFile(galleryPageLines(items, width));
    // Kept before the new page takes its place, which is one rename: whenever the run ends,
    // sample.html is the old page or the new one, and the old one is in the history.
    if (keepOld)
        outcome.backup = history.keepBackup(path, now);
    // Blocks put back stay kept until the page that holds them is in place.
    if (keptBlocks)
        history.saveKeptBlocks(*keptBlocks + restoredBlocks);
    outcome.backupsMoved = history.takeBackupsFrom(destinationRoot);
    FileOps::StagedFile staged = FileOps::StagedFile::stage(path, page, Failure::defaultSource(),
                                                            FileOps::Durability::OnDevice);
    // Noted first: a page noted but never put in place only costs the next run a backup. A page
    // with nothing of the user's is told by its form, and a run into a new destination leaves
    // nothing behind in the history.
    if (outcome.carriedOver)
        history.rememberWritten(page);
    staged.publish();
    if (keptBlocks && !restoredBlocks.isEmpty())
        history.saveKeptBlocks(*keptBlocks);
    return outcome;
}
