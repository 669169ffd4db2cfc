#include "core/SourceImage.h"

#include "core/BmpReader.h"
#include "core/DecodeLimits.h"
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/jpeg/JpegDecoder.h"
#include "core/jpeg/JpegLocation.h"
#include "core/jpeg/JpegRequantizer.h"
#include "core/jpeg/JpegSegments.h"
#include "core/Messages.h"
#include "core/PictureSurface.h"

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

} // namespace

QString exifDateTimeOriginal(const QByteArray &jpegStart)
{
    if (!isJpegData(jpegStart))
        return QString();
    ExifData *data = exif_data_new_from_data(reinterpret_cast<const unsigned char *>(jpegStart.constData()),
                                             unsigned(jpegStart.size()));
    if (data == nullptr)
        return QString();
    QString taken;
    const ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL);
    if (entry != nullptr && entry->format == EXIF_FORMAT_ASCII && entry->size >= 19)
        taken = QString::fromLatin1(reinterpret_cast<const char *>(entry->data), 19);
    exif_data_unref(data);
    return taken;
}

namespace {

int exifOrientation(const QByteArray &exif)
{
    if (exif.isEmpty())
        return 1;
    // Loading also repairs entries stored with the wrong type (an orientation as LONG, say).
    ExifData *data = exif_data_new_from_data(reinterpret_cast<const unsigned char *>(exif.constData()),
                                             unsigned(exif.size()));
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
        QImageReader::setAllocationLimit(int(Limits::MaxImageBytes / (1024 * 1024)));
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

// A source file read by offset, for the BMP reader.
class FileSource : public BmpReader::ByteSource {
public:
    explicit FileSource(FileOps::FileReader &file) : m_file(file) {}
    qint64 size() const override { return m_file.size(); }
    qint64 readAt(qint64 offset, char *buffer, qint64 count) override { return m_file.readAt(offset, buffer, count); }

private:
    FileOps::FileReader &m_file;
};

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

// The start of a file: enough for the headers and palette of any BMP, which is all of one a
// source holds.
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
        throw pictureTooLargeFailure(path, size);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw Failure::forFile(InvalidPicture, path);
    image = toOpaqueRgb32(std::move(image));
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace

qint64 SourceImage::workEstimate() const
{
    // Decoding time follows the compressed bytes, but an uncompressed BMP is only read and
    // averaged, and a progressive JPEG decoded beyond its DC holds every coefficient of the frame.
    if (m_bmp)
        return m_bmp->encoding == BmpReader::Encoding::Uncompressed ? m_fileSize / 8 : m_fileSize;
    if (m_isJpeg && m_progressive)
        return std::max(m_fileSize, qint64(m_size.width()) * m_size.height() / 2);
    return m_fileSize;
}

SourceImage SourceImage::open(const QString &path)
{
    SourceImage source = openHeader(path);
    source.readRest();
    return source;
}

SourceImage SourceImage::openHeader(const QString &path)
{
    SourceImage source;
    source.m_path = path;
    auto file = std::make_shared<FileOps::FileReader>(path);
    source.m_stamp = file->stamp();
    source.m_fileSize = file->size();
    source.m_bytes = readHead(*file);
    source.m_wholeFile = source.m_bytes.size() == source.m_fileSize;
    source.m_file = std::move(file);
    if (BmpReader::isBmp(source.m_bytes)) {
        source.m_bmp = BmpReader::readBmpHeader(source.m_bytes, path);
        source.m_size = source.m_bmp->size;
        if (source.m_size.width() > Limits::MaxSide || source.m_size.height() > Limits::MaxSide)
            throw pictureTooLargeFailure(path, source.m_size);
        return source;
    }
    if (isJpegData(source.m_bytes)) {
        try {
            source.loadJpegHeader();
        } catch (const Failure &) {
            if (source.m_wholeFile)
                throw;
            // Markers longer than the start read: the whole file must tell.
        }
    } else if (source.m_wholeFile) {
        source.m_size = probeWithQt(source.m_bytes, path);
    }
    return source;
}

void SourceImage::readRest()
{
    if (m_bmp || m_wholeFile)
        return;
    m_file->readRest(m_bytes);
    m_wholeFile = true;
    if (hasHeader()) {
        // Told by the start of the file; its scans only now.
        checkScans();
        return;
    }
    if (isJpegData(m_bytes))
        loadJpegHeader();
    else
        m_size = probeWithQt(m_bytes, m_path);
}

void SourceImage::loadJpegHeader()
{
    const JpegDecoder::Header header = JpegDecoder::readJpegHeader(m_bytes, m_path);
    m_isJpeg = true;
    m_progressive = header.progressive;
    m_requantizable = header.requantizable;
    m_orientation = exifOrientation(header.exif);
    m_size = isTransposed(m_orientation) ? header.size.transposed() : header.size;
    if (m_wholeFile)
        checkScans();
}

void SourceImage::checkScans() const
{
    // A progressive file cut after some of its scans still decodes, coarsely, from those it
    // has: its scan headers alone tell that it is damaged.
    if (m_isJpeg && m_progressive && !progressionComplete(m_bytes))
        throw Failure::forFile(InvalidPicture, m_path);
}

FileOps::StagedFile SourceImage::stageCopy(const QString &target, const QString &source,
                                           FileOps::Durability durability) const
{
    // From the open file, not the bytes read: the kernel copies it without them passing through
    // here, and the copy checks once more that the file is as it was read.
    FileOps::StagedFile copy = FileOps::StagedFile::stageCopy(*m_file, target, source, durability);
    // Another file put in its place meanwhile is not the one the list names any more.
    if (!FileOps::isSameFile(m_stamp, m_path))
        throw Failure::forFile(SourceChanged, m_path);
    return copy;
}

FileOps::StagedFile SourceImage::stageCopyWithoutLocation(const QString &target, const QString &source,
                                                          FileOps::Durability durability) const
{
    if (!m_isJpeg)
        return stageCopy(target, source, durability);
    QByteArray bytes = m_bytes;
    if (!m_wholeFile)
        m_file->readRest(bytes);
    const QByteArray stripped = JpegLocation::withoutLocation(bytes);
    // Untouched, it shares the bytes read.
    if (stripped.constData() == bytes.constData())
        return stageCopy(target, source, durability);
    m_file->checkUnchanged();
    FileOps::StagedFile copy = FileOps::StagedFile::stage(target, stripped, source, durability);
    if (!FileOps::isSameFile(m_stamp, m_path))
        throw Failure::forFile(SourceChanged, m_path);
    return copy;
}

qint64 SourceImage::decodeBytes(QSize minimumSize) const
{
    if (m_isJpeg)
        return JpegDecoder::decodeJpegBytes(m_bytes, m_fileSize, m_path, minimumSize, isTransposed(m_orientation));
    if (m_bmp) {
        const QSize reduced = BmpReader::reducedSize(m_size, bmpFactor(m_size, minimumSize));
        // The picture, a chunk of stored rows, a row's sums (three 64-bit a column) and its
        // indices, the 16-bit table.
        return 4 * qint64(reduced.width()) * reduced.height() + std::max<qint64>(m_bmp->stride, 1024 * 1024)
            + 26 * qint64(m_size.width()) + 256 * 1024;
    }
    // The picture as read (up to 8 bytes a pixel) and its opaque copy.
    return 12 * qint64(m_size.width()) * m_size.height();
}

QImage SourceImage::decode(QSize minimumSize, qint64 limit) const
{
    if (m_bmp) {
        const int factor = bmpFactor(m_size, minimumSize);
        const QSize reduced = BmpReader::reducedSize(m_size, factor);
        if (exceedsDecodeBound(reduced.width(), reduced.height()))
            throw pictureTooLargeFailure(m_path, m_size);
        checkLimit(decodeBytes(minimumSize), limit, m_path, m_size);
        if (m_wholeFile) {
            BmpReader::MemorySource bytes(m_bytes);
            return BmpReader::decodeBmp(*m_bmp, bytes, factor, m_path);
        }
        FileSource file(*m_file);
        return BmpReader::decodeBmp(*m_bmp, file, factor, m_path);
    }
    if (!m_isJpeg) {
        checkLimit(decodeBytes(minimumSize), limit, m_path, m_size);
        return decodeWithQt(m_bytes, m_path, m_size);
    }
    QImage image = JpegDecoder::decodeJpeg(m_bytes, m_path, minimumSize, isTransposed(m_orientation), limit);
    return applyOrientation(std::move(image), m_orientation);
}

qint64 SourceImage::requantizeBytes() const
{
    return JpegRequantizer::requantizeJpegBytes(m_bytes, m_fileSize, m_path);
}

QByteArray SourceImage::requantize(int quality, bool progressive, QSize previewSize, QImage &preview,
                                   qint64 limit) const
{
    // The coefficients give the picture at 1/8 for nothing; when that covers the preview, the
    // file need not be entropy-decoded a second time.
    const bool dcCoversPreview = previewSize.isValid() && (m_size.width() + 7) / 8 >= previewSize.width()
        && (m_size.height() + 7) / 8 >= previewSize.height();
    JpegRequantizer::Coefficients coefficients(m_bytes, m_path, quality, progressive, dcCoversPreview, limit);
    if (dcCoversPreview)
        preview = coefficients.dcPicture();
    return coefficients.write();
}
