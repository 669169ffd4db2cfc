#include "core/EntryWork.h"

#include "core/DestinationLayout.h"
#include "core/Failure.h"
#include "core/jpeg/JpegWriter.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "core/Resampler.h"
#include "core/SourceImage.h"


#include <algorithm>
#include <vector>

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
    return (withWorkingImage ? pixelBytes(pictures.working.innerSize()) : 0) + pixelBytes(pictures.preview.imageSize());
}

// What an entry holds besides its decode: the file, the surfaces, the resampler, the encoder.
qint64 entryBytesBesidesDecode(const SourceImage &source, const PictureSet &sized, qint64 decodeBytes,
                               const EntryOptions &options)
{
    qint64 bytes = source.fileSize()
        + surfaceBytes(sized, DrawnSurfaces::WorkingImageAndPreview, options.width.keepSize);
    if (!options.width.keepSize)
        bytes += resampleBytes(decodeBytes, sized.working.innerSize());
    if (!options.thumbnailFolder.isEmpty()) {
        const QSize size = options.width.keepSize ? sized.source.innerSize() : sized.working.innerSize();
        bytes += encodeBytes(size.width(), size.height());
    }
    // A copy made without its position is the file's bytes once more (SourceImage::
    // stageCopyWithoutLocation); the kernel's copy holds nothing here.
    if (!options.copyFolder.isEmpty() && options.stripLocation && source.isJpeg())
        bytes += source.fileSize();
    return bytes;
}

PictureSet entrySurfaces(const EntryOptions &options)
{
    PictureSet pictures;
    pictures.preview = PictureSurface(QSize(0, 0) + options.previewFrame, options.previewFrame);
    pictures.preview.setPixelRatio(options.previewPixelRatio);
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

namespace {

// Decodes the sized picture into the surfaces and redraws them; the decode may hold decodeLimit.
void drawPictures(PictureSet &pictures, const SourceImage &source, DrawnSurfaces surfaces, const ThumbnailWidth &width,
                  QSize decodeSize, qint64 decodeLimit)
{
    pictures.source.setPicture(source.size(), source.decode(decodeSize, decodeLimit));
    updatePictures(pictures, surfaces, width);
}

// The same for an entry whose preview nobody sees: only the working image is drawn.
void drawWorkingImageOnly(PictureSet &pictures, const SourceImage &source, const ThumbnailWidth &width,
                          QSize decodeSize, qint64 decodeLimit)
{
    pictures.source.setPicture(source.size(), source.decode(decodeSize, decodeLimit));
    drawWorkingImage(pictures, width.keepSize ? 100 : workingPercent(pictures, width.pixels), width.keepSize);
}

} // namespace

void loadPictures(PictureSet &pictures, const SourceImage &source, DrawnSurfaces surfaces, const ThumbnailWidth &width)
{
    const QSize needed = sizePictures(pictures, source.size(), surfaces, width);
    const qint64 decodeLimit = Limits::DefaultMemoryBudget - surfaceBytes(pictures, surfaces, width.keepSize);
    drawPictures(pictures, source, surfaces, width, needed, decodeLimit);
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

// Sizes everything the drawing of source holds. On the coefficient path that is the file, the
// preview's decode and surface, every coefficient and the re-encoded stream; on the pixel path
// the file, the decode, the surfaces and the encoder.
void sizeInto(SizedEntry &sized, const EntryOptions &options)
{
    const SourceImage &source = sized.source;
    PictureSet &pictures = sized.pictures;
    pictures = entrySurfaces(options);
    sized.fromCoefficients = takesCoefficientPath(source, options);
    if (sized.fromCoefficients) {
        sized.decodeSize = sizeForCoefficientPath(pictures, source, options);
        sized.decodeBytes = source.decodeBytes(sized.decodeSize);
        sized.coefficientBytes = source.requantizeBytes();
        sized.bytes = source.fileSize() + surfaceBytes(pictures, DrawnSurfaces::PreviewOnly, true) + sized.decodeBytes
            + sized.coefficientBytes;
    } else {
        sized.decodeSize = sizePictures(pictures, source.size(), DrawnSurfaces::WorkingImageAndPreview, options.width);
        sized.decodeBytes = source.decodeBytes(sized.decodeSize);
        sized.bytes = entryBytesBesidesDecode(source, pictures, sized.decodeBytes, options) + sized.decodeBytes;
    }
}

// Runs work; a failure it raises that does not name the file is told with it.
template <typename Work>
auto namingFile(const QString &path, Work &&work)
{
    try {
        return work();
    } catch (const Failure &failure) {
        if (failure.description().contains(path))
            throw;
        throw Failure(failure.number(), Texts::withDetail(failure.description(), path), failure.source()).concerning(path);
    }
}

} // namespace

Failure drawingTooLarge(const SizedEntry &sized)
{
    const QSize source = sized.source.size();
    const QSize drawn = sized.pictures.working.innerSize();
    if (qint64(drawn.width()) * drawn.height() > qint64(source.width()) * source.height())
        return Failure(OutOfMemory, Texts::withDetail(Texts::pictureTooLargeToDraw(drawn), sized.entry.filePath()))
            .concerning(sized.entry.filePath());
    return pictureTooLargeFailure(sized.entry.filePath(), source);
}

qint64 entryBytes(const SourceImage &source, const EntryOptions &options)
{
    SizedEntry sized;
    sized.source = source;
    sizeInto(sized, options);
    return sized.bytes;
}

SizedEntry sizeEntry(const ImageEntry &entry, const EntryOptions &options)
{
    return sizeEntry(entry, SourceImage::openHeader(entry.filePath()), options);
}

SizedEntry sizeEntry(const ImageEntry &entry, SourceImage source, const EntryOptions &options)
{
    SizedEntry sized;
    sized.entry = entry;
    source.readRest();
    sized.source = std::move(source);
    namingFile(entry.filePath(), [&] { sizeInto(sized, options); });
    return sized;
}

EntryResult drawEntry(const SizedEntry &sized, const EntryOptions &options, qint64 admittedBytes)
{
    const ImageEntry &entry = sized.entry;
    const SourceImage &source = sized.source;
    EntryResult result;
    PictureSet &pictures = result.pictures;
    pictures = sized.pictures;
    // Bytes admitted beyond the sizing's reckoning go to the decodes.
    const qint64 spare = admittedBytes - sized.bytes;
    // A source damaged past its header is the entry's failure, as when its pixels are decoded;
    // what the writer raises waits for the thumbnail's turn.
    QByteArray requantized;
    std::exception_ptr writerError;
    namingFile(entry.filePath(), [&] {
        if (sized.fromCoefficients) {
            QImage preview;
            try {
                requantized = source.requantize(options.quality, options.progressive,
                                                options.drawPreview ? sized.decodeSize : QSize(), preview,
                                                sized.coefficientBytes + spare);
            } catch (const Failure &failure) {
                if (failure.source() != writerSource())
                    throw;
                writerError = std::current_exception();
            }
            if (!options.drawPreview) {
                // Nothing else needs the pixels: the source keeps only its size.
                pictures.source.setPicture(source.size());
            } else if (preview.isNull()) {
                // The coefficients are gone by now; the stream made from them is held.
                drawPictures(pictures, source, DrawnSurfaces::PreviewOnly, {}, sized.decodeSize,
                             sized.decodeBytes + sized.coefficientBytes + spare - requantized.size());
            } else {
                pictures.source.setPicture(source.size(), std::move(preview));
                updatePictures(pictures, DrawnSurfaces::PreviewOnly);
            }
        } else if (options.drawPreview) {
            drawPictures(pictures, source, DrawnSurfaces::WorkingImageAndPreview, options.width, sized.decodeSize,
                         sized.decodeBytes + spare);
        } else {
            drawWorkingImageOnly(pictures, source, options.width, sized.decodeSize, sized.decodeBytes + spare);
        }
    });
    if (!options.thumbnailFolder.isEmpty()) {
        const QSize size = options.width.keepSize ? pictures.source.innerSize() : pictures.working.innerSize();
        try {
            if (writerError)
                std::rethrow_exception(writerError);
            result.thumbnail = stageJpeg(DestinationLayout::thumbnailIn(options.thumbnailFolder, entry.fileName),
                                         sized.fromCoefficients
                                             ? requantized
                                             : encodeJpeg(pictures.working.image(), size.width(), size.height(),
                                                          options.quality, options.progressive),
                                         options.durability);
        } catch (...) {
            result.thumbnailError = std::current_exception();
        }
    }
    if (!options.copyFolder.isEmpty()) {
        const QString copy = DestinationLayout::copyIn(options.copyFolder, entry.fileName);
        try {
            // A source that already lies in the destination stays untouched.
            if (!FileOps::isSameFile(source.stamp(), copy))
                result.copy = options.stripLocation
                                  ? source.stageCopyWithoutLocation(copy, Failure::defaultSource(), options.durability)
                                  : source.stageCopy(copy, Failure::defaultSource(), options.durability);
        } catch (...) {
            result.copyError = std::current_exception();
        }
    }
    return result;
}

qint64 guessEntryBytes(const SourceImage &head, const EntryOptions &options)
{
    if (!head.hasHeader())
        return 0;
    try {
        return entryBytes(head, options);
    } catch (const Failure &) {
        return 0;
    }
}
