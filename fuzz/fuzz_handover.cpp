// The window's reader of a hand-over message: any bytes, cut into pieces as a socket may
// deliver them. The first byte sets the pieces' length.
#include "platform/SingleInstance.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = qsizetype(data[0] % 17) + 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    HandOverReader pieces;
    bool complete = false;
    for (qsizetype at = 0; at < bytes.size() && !complete; at += piece)
        complete = pieces.take(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    HandOverReader whole;
    if (whole.take(bytes) != complete)
        std::abort();
    if (!complete)
        return 0;
    const QStringList files = pieces.takeFiles();
    if (files != whole.takeFiles())
        std::abort();
    // The names keep their real bytes: the message composed from them is the one read.
    const QByteArray message = composeHandOverMessage(files);
    if (!bytes.startsWith(message))
        std::abort();
    return 0;
}
