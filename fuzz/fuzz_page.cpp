// Reading an old page back: any bytes, then the texts it gives carried into a new page, which
// must read back to the same texts.
#include "core/PageCarryOver.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const OldPage old = readOldPage(bytes);
    if (!old.notCarried.isEmpty()) {
        if (old.programWritten || !old.places.isEmpty() || !old.entries.isEmpty())
            std::abort();
        return 0;
    }
    // The old entries' photos, one of them left out, and one photo new to the page.
    QList<GalleryItem> items;
    for (qsizetype i = 1; i < old.entries.size(); ++i)
        items.append({old.entries[i].copyLink.mid(6), QSize(64, 48)});
    items.append({QStringLiteral("new.jpg"), QSize(64, 48)});
    const CarriedTexts carried = carryOver(old, items);
    int edited = 0;
    for (const OldPlace &place : old.places)
        edited += place.edited ? 1 : 0;
    for (const OldEntry &entry : old.entries)
        edited += entry.text.edited ? 1 : 0;
    if (carried.carried + carried.leftOut + carried.unplaced != edited || carried.texts.entries.size() != items.size())
        std::abort();

    const OldPage back = readOldPage(utf8TextFile(galleryPageLines(items, ThumbnailWidth{.pixels = 20}, carried.texts)));
    if (!back.notCarried.isEmpty() || back.places.size() != old.places.size() || back.entries.size() != items.size())
        std::abort();
    for (qsizetype i = 0; i < old.places.size(); ++i)
        if (back.places[i].text != old.places[i].text)
            std::abort();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (carried.texts.entries[i] && back.entries[i].text.text != *carried.texts.entries[i])
            std::abort();
    return 0;
}
