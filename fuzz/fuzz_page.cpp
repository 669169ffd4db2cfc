// Reading an old page back: any bytes, then the page brought up to date for a new list, which
// must read back with the entries it was given, keep every byte after them, and stay as it is
// when brought up to date again.
#include "core/DestinationLayout.h"
#include "core/PageCarryOver.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool holds, int line)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_page: the check on line %d does not hold\n", line);
        std::abort();
    }
}

QByteArrayView after(const OldPage &page)
{
    return QByteArrayView(page.bytes).sliced(page.entries.last().block.end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const OldPage old = readOldPage(bytes);
    if (!old.notCarried.isEmpty()) {
        check(!old.programWritten && old.entries.isEmpty(), __LINE__);
        return 0;
    }
    if (old.entries.isEmpty()) {
        check(old.programWritten, __LINE__);
        return 0;
    }
    // The old entries' photos but the first, and one photo new to the page.
    const qsizetype prefix = DestinationLayout::copyLink(QString()).size();
    QList<GalleryItem> items;
    for (qsizetype i = 1; i < old.entries.size(); ++i)
        items.append({old.entries[i].copyLink.mid(prefix), QSize(64, 48)});
    items.append({QStringLiteral("new.jpg"), QSize(64, 48)});
    const ThumbnailWidth width{.pixels = 20};
    const CarriedPage carried = carryOver(old, items, width);

    QHash<QString, int> named;
    for (const OldEntry &entry : old.entries)
        ++named[entry.copyLink];

    const OldPage back = readOldPage(carried.page);
    check(back.notCarried.isEmpty() && back.entries.size() == items.size(), __LINE__);
    for (qsizetype i = 0; i < items.size(); ++i) {
        check(back.entries[i].copyLink == DestinationLayout::copyLink(items[i].fileName), __LINE__);
        // Each entry's text came with it: the i-th old entry is the (i-1)-th new one, where its
        // name is on the page once.
        if (i + 1 < old.entries.size() && named.value(old.entries[i + 1].copyLink) == 1)
            check(back.entries[i].textEdited == old.entries[i + 1].textEdited, __LINE__);
    }
    // Nothing after the entries changes (the gaps of entries gone come first).
    check(after(back).endsWith(after(old)), __LINE__);
    // The page and its kept blocks are a fixed point.
    const CarriedPage again = carryOver(back, items, width);
    check(again.page == carried.page, __LINE__);
    const OldPage kept = readEntryBlocks(carried.kept);
    check(kept.notCarried.isEmpty(), __LINE__);
    return 0;
}
