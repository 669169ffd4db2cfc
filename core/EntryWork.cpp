#include "core/EntryWork.h"

#include "core/DestinationLayout.h"
#include "core/Failure.h"
#include "core/jpeg/JpegWriter.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "core/SourceImage.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Inner sizes are single-precision values, converted by rounding halves to even.
qint32 toWriterInt(int value)
{
    return qint32(std::nearbyint(float(value)));
}

} // namespace

QSize sizePictures(PictureSet &pictures, QSize sourceSize, DrawnSurfaces surfaces, const ThumbnailWidth &width)
{
    pictures.source.setPicture(sourceSize);
    const bool working = surfaces == DrawnSurfaces::WorkingImageAndPreview;
    const double workingValue = !working || width.keepSize ? 100 : workingPercent(pictures, width.pixels);
    const float preview = previewPercent(pictures);
    if (working)
        sizeWorkingImage(pictures, workingValue, width.keepSize);
    sizePreview(pictures, preview);
    return neededSourceSize(pictures, workingValue, width.keepSize, preview, working);
}

namespace {

qint64 pixelBytes(QSize size)
{
    return 4 * qint64(size.width()) * size.height();
}

// The working image and the preview once drawn; a working image at the picture's own size
// shares its pixels.
qint64 surfaceBytes(const PictureSet &pictures, DrawnSurfaces surfaces, bool keepSize)
{
    const bool withWorkingImage = surfaces == DrawnSurfaces::WorkingImageAndPreview && !keepSize;
    return (withWorkingImage ? pixelBytes(pictures.working.innerSize()) : 0) + pixelBytes(pictures.preview.innerSize());
}

// What an entry holds besides its decode: the file, the surfaces, the encoder.
qint64 entryBytesBesidesDecode(const SourceImage &source, const PictureSet &sized, const EntryOptions &options)
{
    qint64 bytes
        = source.fileSize() + surfaceBytes(sized, DrawnSurfaces::WorkingImageAndPreview, options.width.keepSize);
    if (!options.thumbnailFolder.isEmpty()) {
        const QSize size = options.width.keepSize ? sized.source.innerSize() : sized.working.innerSize();
        bytes += encodeBytes(size.width(), size.height());
    }
    return bytes;
}

PictureSet entrySurfaces(const EntryOptions &options)
{
    PictureSet pictures;
    pictures.preview = PictureSurface(QSize(0, 0) + options.previewFrame, options.previewFrame);
    return pictures;
}

} // namespace

qint64 heldBytes(const PictureSet &pictures)
{
    qint64 bytes = 0;
    std::vector<qint64> seen;
    for (const PictureSurface *surface : {&pictures.source, &pictures.working, &pictures.preview}) {
        const QImage &image = surface->image();
        if (image.isNull() || std::find(seen.begin(), seen.end(), image.cacheKey()) != seen.end())
            continue;
        seen.push_back(image.cacheKey());
        bytes += image.sizeInBytes();
    }
    return bytes;
}


void loadPictures(PictureSet &pictures, const SourceImage &source, DrawnSurfaces surfaces, const ThumbnailWidth &width,
                  const std::function<void(qint64 bytes)> &reserve)
{
    const QSize needed = sizePictures(pictures, source.size(), surfaces, width);
    const qint64 surfacesBytes = surfaceBytes(pictures, surfaces, width.keepSize);
    pictures.source.setPicture(source.size(), source.decode(needed, [&](qint64 bytes) {
        if (reserve)
            reserve(bytes);
        else if (bytes + surfacesBytes > Limits::DefaultMemoryBudget)
            throw pictureTooLarge(source.path(), source.size());
    }));
    updatePictures(pictures, surfaces, width);
}

namespace {

// A keep-size thumbnail is made from the coefficients when the picture allows it; every other
// thumbnail from pixels.
bool takesCoefficientPath(const SourceImage &source, const EntryOptions &options)
{
    return options.width.keepSize && options.requantize && !options.thumbnailFolder.isEmpty() && source.canRequantize();
}

// Sizes the surfaces as the pixel path does (the same sizes, the same refusals), but only the
// preview is drawn: the thumbnail never needs the pixels. Returns the decode the preview needs.
QSize sizeForCoefficientPath(PictureSet &pictures, const SourceImage &source, const EntryOptions &options)
{
    sizePictures(pictures, source.size(), DrawnSurfaces::WorkingImageAndPreview, options.width);
    return sizePictures(pictures, source.size(), DrawnSurfaces::PreviewOnly);
}

// The file, the preview's decode and surface, every coefficient and the re-encoded stream.
qint64 coefficientPathBytes(const SourceImage &source, const PictureSet &sized, QSize needed)
{
    return source.fileSize() + surfaceBytes(sized, DrawnSurfaces::PreviewOnly, true) + source.decodeBytes(needed)
        + source.requantizeBytes();
}

} // namespace

qint64 entryBytes(const SourceImage &source, const EntryOptions &options)
{
    PictureSet pictures = entrySurfaces(options);
    if (takesCoefficientPath(source, options))
        return coefficientPathBytes(source, pictures, sizeForCoefficientPath(pictures, source, options));
    const QSize needed = sizePictures(pictures, source.size(), DrawnSurfaces::WorkingImageAndPreview, options.width);
    return entryBytesBesidesDecode(source, pictures, options) + source.decodeBytes(needed);
}

EntryResult processEntry(const ImageEntry &entry, const EntryOptions &options)
{
    // The file is read whole: it must fit before a byte of it is held.
    if (options.admit) {
        const qint64 fileBytes = QFileInfo(entry.filePath()).size();
        if (!options.admit(fileBytes))
            throw Failure(OutOfMemory, Texts::fileTooLarge(entry.filePath(), fileBytes));
    }
    const SourceImage source = SourceImage::open(entry.filePath());
    EntryResult result;
    PictureSet &pictures = result.pictures;
    pictures = entrySurfaces(options);
    const bool coefficients = takesCoefficientPath(source, options);
    // A source damaged past its header is the entry's failure, as when its pixels are decoded;
    // what the writer raises waits for the thumbnail's turn.
    QByteArray requantized;
    std::exception_ptr writerError;
    try {
        if (coefficients) {
            const QSize needed = sizeForCoefficientPath(pictures, source, options);
            if (options.admit && !options.admit(coefficientPathBytes(source, pictures, needed)))
                throw pictureTooLarge(entry.filePath(), source.size());
            QImage preview;
            try {
                requantized = source.requantize(options.quality, options.progressive, needed, preview, {});
            } catch (const Failure &failure) {
                if (failure.source() != writerSource())
                    throw;
                writerError = std::current_exception();
            }
            if (preview.isNull()) {
                loadPictures(pictures, source, DrawnSurfaces::PreviewOnly, {}, [](qint64) {});
            } else {
                pictures.source.setPicture(source.size(), std::move(preview));
                updatePictures(pictures, DrawnSurfaces::PreviewOnly);
            }
        } else {
            const auto reserve = [&](qint64 decodeBytes) {
                // Refused when it could never fit; otherwise waits until it does.
                if (options.admit && !options.admit(entryBytesBesidesDecode(source, pictures, options) + decodeBytes))
                    throw pictureTooLarge(entry.filePath(), source.size());
            };
            loadPictures(pictures, source, DrawnSurfaces::WorkingImageAndPreview, options.width, reserve);
        }
    } catch (const Failure &failure) {
        // A size refused from the header is told with the file it belongs to.
        if (failure.description().contains(entry.filePath()))
            throw;
        throw Failure(failure.number(), Texts::withDetail(failure.description(), entry.filePath()), failure.source());
    }
    if (!options.thumbnailFolder.isEmpty()) {
        const QSize size = options.width.keepSize ? pictures.source.innerSize() : pictures.working.innerSize();
        try {
            if (writerError)
                std::rethrow_exception(writerError);
            result.thumbnail = stageJpeg(
                DestinationLayout::thumbnailIn(options.thumbnailFolder, entry.fileName),
                coefficients ? requantized
                             : encodeJpeg(pictures.working.image(), toWriterInt(size.width()),
                                          toWriterInt(size.height()), options.quality, options.progressive));
        } catch (...) {
            result.thumbnailError = std::current_exception();
        }
    }
    if (!options.copyFolder.isEmpty()) {
        const QString copy = DestinationLayout::copyIn(options.copyFolder, entry.fileName);
        try {
            // A source that already lies in the destination stays untouched.
            if (!FileOps::isSameFile(entry.filePath(), copy))
                result.copy = source.stageCopy(copy, Failure::defaultSource());
        } catch (...) {
            result.copyError = std::current_exception();
        }
    }
    return result;
}

qint64 guessEntryBytes(const QString &path, const EntryOptions &options)
{
    try {
        return entryBytes(SourceImage::openHeader(path), options);
    } catch (const Failure &) {
        return 0;
    }
}
