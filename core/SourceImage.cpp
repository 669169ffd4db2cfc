#include "SourceImage.h"

#include "Failure.h"
#include "FileOps.h"
#include "JpegDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTransform>

#include <QtEndian>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include <libexif/exif-data.h>

namespace {

bool isJpegData(const QByteArray &bytes)
{
    return bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8;
}

// Orientations 5..8 show the stored picture on its side.
bool isTransposed(int orientation)
{
    return orientation >= 5;
}

int exifOrientation(const QByteArray &exif)
{
    if (exif.isEmpty())
        return 1;
    // Loading also repairs entries stored with the wrong type (an orientation as LONG, say).
    ExifData *data =
        exif_data_new_from_data(reinterpret_cast<const unsigned char *>(exif.constData()), unsigned(exif.size()));
    if (data == nullptr)
        return 1;
    int orientation = 1;
    // IFD 0 describes the photo; IFD 1 is the embedded thumbnail, whose orientation is not ours.
    const ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
        const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
        if (value >= 1 && value <= 8)
            orientation = value;
    }
    exif_data_unref(data);
    return orientation;
}

QImage applyOrientation(QImage image, int orientation)
{
    const QTransform quarterTurn = QTransform().rotate(90);
    switch (orientation) {
    case 2: return std::move(image).mirrored(true, false);
    case 3: return std::move(image).mirrored(true, true);
    case 4: return std::move(image).mirrored(false, true);
    case 5: return image.transformed(quarterTurn).mirrored(true, false);
    case 6: return image.transformed(quarterTurn);
    case 7: return image.transformed(quarterTurn).mirrored(false, true);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

// QImageReader refuses anything over its allocation limit (256 MB by default); ours is the
// decode bound, checked before reading. The limit is process-wide, so set it once.
void raiseReaderLimit()
{
    static const bool raised = [] {
        QImageReader::setAllocationLimit(int(SourceImage::MaxDecodedBytes / (1024 * 1024)));
        return true;
    }();
    (void)raised;
}

// Opaque RGB32; transparent pixels are laid on white, as they would show on a web page.
QImage toOpaqueRgb32(QImage image)
{
    if (image.format() == QImage::Format_RGB32)
        return image;
    if (!image.hasAlphaChannel())
        return std::move(image).convertToFormat(QImage::Format_RGB32);
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            const int blank = 255 - qAlpha(p);
            row[x] = qRgb(qRed(p) + blank, qGreen(p) + blank, qBlue(p) + blank);
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

// Plain BMPs (uncompressed, 8 bits with a palette or 24 bits) are reduced while they are
// read, by averaging f x f boxes: a thumbnail of a big BMP then never holds the full picture.
struct PlainBmp {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    qsizetype pixels = 0; // offset of the first stored row
    qsizetype stride = 0;
    const uchar *palette = nullptr; // BGRX entries, 8-bit files only
    int paletteSize = 0;
};

// bytes holds at least the header and palette of a file of fileSize bytes.
std::optional<PlainBmp> plainBmp(const QByteArray &bytes, qint64 fileSize)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 size = fileSize;
    if (bytes.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return std::nullopt;
    const quint32 headerSize = qFromLittleEndian<quint32>(b + 14);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        return std::nullopt;
    PlainBmp bmp;
    const qint32 width = qFromLittleEndian<qint32>(b + 18);
    const qint32 height = qFromLittleEndian<qint32>(b + 22);
    const quint16 planes = qFromLittleEndian<quint16>(b + 26);
    bmp.bits = qFromLittleEndian<quint16>(b + 28);
    const quint32 compression = qFromLittleEndian<quint32>(b + 30);
    const quint32 colours = qFromLittleEndian<quint32>(b + 46);
    if (planes != 1 || compression != 0 || (bmp.bits != 24 && bmp.bits != 8) || width <= 0 || height == 0
        || height == std::numeric_limits<qint32>::min())
        return std::nullopt;
    bmp.width = width;
    bmp.height = height < 0 ? -height : height;
    bmp.topDown = height < 0;
    bmp.pixels = qFromLittleEndian<quint32>(b + 10);
    bmp.stride = (qsizetype(bmp.width) * bmp.bits + 31) / 32 * 4;
    if (bmp.pixels < 14 + qsizetype(headerSize) || bmp.pixels > bytes.size()
        || (size - bmp.pixels) / bmp.stride < bmp.height)
        return std::nullopt; // truncated or odd: left to the general reader
    if (bmp.bits == 8) {
        bmp.paletteSize = colours == 0 ? 256 : int(std::min<quint32>(colours, 256));
        const qsizetype paletteAt = 14 + qsizetype(headerSize);
        if (paletteAt + 4 * qsizetype(bmp.paletteSize) > bmp.pixels)
            return std::nullopt;
        bmp.palette = b + paletteAt;
    }
    return bmp;
}

// Averages factor x factor boxes (the last ones at the right and bottom edges may be
// narrower), giving ceil(width / factor) x ceil(height / factor) pixels.
QImage reducedBmp(const QString &path, const PlainBmp &bmp, int factor)
{
    const int outWidth = (bmp.width + factor - 1) / factor;
    const int outHeight = (bmp.height + factor - 1) / factor;
    QImage image(outWidth, outHeight, QImage::Format_RGB32);
    if (image.isNull())
        throw Failure::forFile(OutOfMemory, path);
    FileOps::FileReader file(path);
    // One row of boxes at a time: the stored rows it covers lie together in the file.
    std::vector<char> block(size_t(factor) * size_t(bmp.stride));
    std::vector<quint32> sums(size_t(outWidth) * 3);
    for (int oy = 0; oy < outHeight; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        const int firstRow = oy * factor;
        const int rows = std::min(factor, bmp.height - firstRow);
        const int firstStored = bmp.topDown ? firstRow : bmp.height - firstRow - rows;
        const qint64 bytes = qint64(rows) * bmp.stride;
        // A file that has shrunk since it was opened is damaged now.
        if (file.readAt(bmp.pixels + qint64(firstStored) * bmp.stride, block.data(), bytes) != bytes)
            throw Failure::forFile(InvalidPicture, path);
        const auto *data = reinterpret_cast<const uchar *>(block.data());
        for (int y = firstRow; y < firstRow + rows; ++y) {
            const uchar *row = data + qsizetype(bmp.topDown ? y - firstRow : firstRow + rows - 1 - y) * bmp.stride;
            for (int ox = 0, x = 0; ox < outWidth; ++ox) {
                quint32 *sum = &sums[size_t(ox) * 3];
                const int end = std::min(x + factor, bmp.width);
                if (bmp.bits == 24) {
                    for (const uchar *p = row + 3 * x, *last = row + 3 * end; p < last; p += 3) {
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                } else {
                    for (const uchar *i = row + x, *last = row + end; i < last; ++i) {
                        const uchar *p = *i < bmp.paletteSize ? bmp.palette + 4 * *i : bmp.palette;
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                }
                x = end;
            }
        }
        QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(oy));
        for (int ox = 0; ox < outWidth; ++ox) {
            const quint32 count = quint32(rows * std::min(factor, bmp.width - ox * factor));
            const quint32 *sum = &sums[size_t(ox) * 3];
            out[ox] = qRgb(int((sum[2] + count / 2) / count), int((sum[1] + count / 2) / count),
                           int((sum[0] + count / 2) / count));
        }
    }
    return image;
}

// The largest box whose reduction still covers minimumSize; 1 when none does.
int bmpFactor(QSize size, QSize minimumSize)
{
    if (minimumSize.isEmpty())
        return 1;
    int factor = 1;
    while (factor < 64) {
        const int next = factor + 1;
        if ((size.width() + next - 1) / next < minimumSize.width()
            || (size.height() + next - 1) / next < minimumSize.height())
            break;
        factor = next;
    }
    return factor;
}

// The start of a file: enough for the header and palette of any plain BMP, which is all of one
// a source holds.
QByteArray readHead(FileOps::FileReader &file)
{
    constexpr qint64 Head = 64 * 1024;
    QByteArray head(qsizetype(std::min(file.size(), Head)), Qt::Uninitialized);
    head.resize(qsizetype(file.readAt(0, head.data(), head.size())));
    return head;
}

QSize probeWithQt(const QByteArray &bytes, const QString &path)
{
    raiseReaderLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        throw Failure::forFile(InvalidPicture, path);
    QSize size = reader.size();
    if (!size.isValid()) {
        // A handler that cannot tell its size without decoding; rare, so pay for it here.
        QImage image;
        if (!reader.read(&image))
            throw Failure::forFile(InvalidPicture, path);
        size = image.size();
    }
    if (size.isEmpty())
        throw Failure::forFile(InvalidPicture, path);
    return size;
}

QImage decodeWithQt(const QByteArray &bytes, const QString &path, QSize size)
{
    raiseReaderLimit();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // Deep formats (16 bits a channel) are read at their own depth before conversion.
    const QImage::Format format = reader.imageFormat();
    const int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    if (exceedsDecodeBound(size.width(), qint64(size.height()) * std::max(1, depth / 32)))
        throw pictureTooLarge(path, size);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw Failure::forFile(InvalidPicture, path);
    image = toOpaqueRgb32(std::move(image));
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace

bool exceedsDecodeBound(qint64 width, qint64 height)
{
    return width * height * 4 > SourceImage::MaxDecodedBytes;
}

Failure pictureTooLarge(const QString &path, QSize size)
{
    return Failure(OutOfMemory, QStringLiteral("画像が大きすぎて読み込めません（%1, %2 × %3 ピクセル）。")
                                    .arg(path, QString::number(size.width()), QString::number(size.height())));
}

qint64 SourceImage::workEstimate(const QString &path)
{
    qint64 size = 0;
    QByteArray head;
    try {
        FileOps::FileReader file(path);
        size = file.size();
        head = readHead(file);
    } catch (const Failure &) {
        return 0; // told when the file is opened for real
    }
    // Decoding time follows the compressed bytes, but a plain BMP is only read and averaged.
    if (plainBmp(head, size))
        return size / 8;
    if (!isJpegData(head))
        return size;
    try {
        // A progressive JPEG decoded beyond its DC holds every coefficient of the frame.
        const JpegDecoder::Header header = JpegDecoder::readHeader(head, path);
        if (header.progressive)
            return std::max(size, qint64(header.size.width()) * header.size.height() / 2);
    } catch (const Failure &) {
        // A header longer than the start read: the bytes alone must do.
    }
    return size;
}

SourceImage SourceImage::open(const QString &path)
{
    SourceImage source;
    source.m_path = path;
    {
        FileOps::FileReader file(path);
        source.m_stamp = file.stamp();
        source.m_bytes = readHead(file);
        if (plainBmp(source.m_bytes, file.size())) {
            source.m_plainBmp = true;
            source.m_wholeFile = source.m_bytes.size() == file.size();
            source.m_size = probeWithQt(source.m_bytes, path);
            return source;
        }
        file.readRest(source.m_bytes);
    }
    if (isJpegData(source.m_bytes)) {
        const JpegDecoder::Header header = JpegDecoder::readHeader(source.m_bytes, path);
        source.m_isJpeg = true;
        source.m_orientation = exifOrientation(header.exif);
        source.m_size = isTransposed(source.m_orientation) ? header.size.transposed() : header.size;
    } else {
        source.m_size = probeWithQt(source.m_bytes, path);
    }
    return source;
}

FileOps::StagedFile SourceImage::stageCopy(const QString &target, const QString &source) const
{
    if (m_wholeFile)
        return FileOps::StagedFile::stage(target, m_bytes, source);
    // Read again: it must still be the file the thumbnail was made from.
    return FileOps::StagedFile::stageCopy(m_path, target, source, m_stamp);
}

QImage SourceImage::decode(QSize minimumSize) const
{
    if (!m_isJpeg) {
        if (m_plainBmp) {
            // Checked against the file's size when it was opened.
            const std::optional<PlainBmp> bmp = plainBmp(m_bytes, std::numeric_limits<qint64>::max());
            const int factor = bmpFactor(m_size, minimumSize);
            if (bmp && factor > 1 && QSize(bmp->width, bmp->height) == m_size)
                return reducedBmp(m_path, *bmp, factor);
        }
        return decodeWithQt(m_wholeFile ? m_bytes : FileOps::readWholeFile(m_path), m_path, m_size);
    }
    QImage image = JpegDecoder::decode(m_bytes, m_path, minimumSize, isTransposed(m_orientation));
    return applyOrientation(std::move(image), m_orientation);
}
