#pragma once

#include "core/Failure.h"
#include "core/StagedFile.h"
#include "core/ImageList.h"
#include "core/InputChecks.h"
#include "core/Scaling.h"
#include "core/SourceImage.h"

#include <QByteArray>
#include <QString>

#include <exception>

// What one entry's work needs: a function of the entry and these alone, so entries can be
// worked on independently.
struct EntryOptions {
    ThumbnailWidth width;
    QSize previewFrame;           // frame term of the preview surface
    double previewPixelRatio = 1; // device pixels per logical one of the screen showing it
    // Off where nothing shows the preview (a run without a window): it is sized as ever, so
    // the decode and the thumbnail stay the same, but not drawn.
    bool drawPreview = true;
    // When set, the thumbnail is encoded (at quality, progressive or not) and staged there as
    // s<base>.jpeg; when copyFolder is set, the original is staged there, unless it already lies
    // there. Nothing staged is visible until the run publishes it.
    QString thumbnailFolder;
    int quality = 50;
    bool progressive = false;
    QString copyFolder;
    // The copies of JPEGs that hold a position are made without it (JpegLocation).
    bool stripLocation = false;
    // Keep-size thumbnails of plain JPEGs are requantised from the coefficients, not decoded.
    bool requantize = true;
    // How the thumbnail and the copy are written (never synced one by one).
    FileOps::Durability durability = FileOps::Durability::InFile;
};

struct EntryResult {
    PictureSet pictures;           // source (size and reduced pixels), working image, preview
    FileOps::StagedFile thumbnail; // when asked for
    FileOps::StagedFile copy;      // when asked for and the original lies elsewhere
    // What making the thumbnail or the copy threw: raised when the run comes to that file, after
    // the preview is shown, as when every step was done in turn.
    std::exception_ptr thumbnailError;
    std::exception_ptr copyError;
};

// Sizes the surfaces for a picture of sourceSize and returns the smallest decode they can be
// drawn from. Throws Failure for a size that cannot be drawn.
QSize sizePictures(PictureSet &pictures, QSize sourceSize, DrawnSurfaces surfaces, const ThumbnailWidth &width = {});

// Puts a source picture into the surfaces and redraws them. Every surface is sized from the
// picture's header first, so an impossible size is refused before any pixel is decoded, and so
// is a picture whose decode and surfaces would not fit the default budget. Throws Failure.
void loadPictures(PictureSet &pictures, const SourceImage &source, DrawnSurfaces surfaces,
                  const ThumbnailWidth &width = {});

// One entry's work is two steps: sizeEntry() opens the source and sizes everything from its
// header, telling the most bytes the drawing will hold; drawEntry() then decodes, scales and
// encodes within the bytes the caller could give it.
struct SizedEntry {
    ImageEntry entry;
    SourceImage source;
    PictureSet pictures;           // sized, nothing drawn
    bool fromCoefficients = false; // the thumbnail is requantised, only the preview decoded
    QSize decodeSize;              // the smallest decode the drawn surfaces need
    qint64 decodeBytes = 0;        // what that decode holds (see SourceImage::decodeBytes)
    qint64 coefficientBytes = 0;   // what requantising holds, when the thumbnail is requantised
    qint64 bytes = 0;              // everything the drawing holds: the file, the decodes, the surfaces, the encoder
};

// Opens the entry's source (read whole) and sizes it. Throws Failure: what opening throws, and
// a size that cannot be drawn, naming the file.
SizedEntry sizeEntry(const ImageEntry &entry, const EntryOptions &options);
// The same for the entry's source already opened (SourceImage::openHeader()): what it has not
// read yet is read now.
SizedEntry sizeEntry(const ImageEntry &entry, SourceImage source, const EntryOptions &options);

// The refusal of a sized entry whose drawing can never fit the memory budget (OutOfMemory): it
// names the thumbnail when a width above the photo's is what makes it large, else the photo.
Failure drawingTooLarge(const SizedEntry &sized);

// The most bytes the drawing of source holds (which may be read from its header alone), as
// sizeEntry() tells them. Throws Failure as the sizing does.
qint64 entryBytes(const SourceImage &source, const EntryOptions &options);

// Draws a sized entry: loads its picture, scales it into the working image and the preview
// and, when asked, encodes the thumbnail into memory and stages it and the copy. The decodes
// may hold what admittedBytes leaves them; one that would hold more (the DC-scan reader gives a
// stream up to libjpeg, which holds every coefficient) throws OverLimit before it allocates,
// so the caller may make room and draw again. Throws Failure (encoding and writing failures
// are kept in the result).
EntryResult drawEntry(const SizedEntry &sized, const EntryOptions &options, qint64 admittedBytes);

// The bytes the entry's drawn surfaces keep until the run takes its result.
qint64 heldBytes(const PictureSet &pictures);

// What the entry will hold at most, guessed from the start of its file (SourceImage::openHeader());
// 0 when that cannot tell (the entry's own sizing then reports why).
qint64 guessEntryBytes(const SourceImage &head, const EntryOptions &options);
