#pragma once

#include "core/FileOps.h"
#include "core/ImageList.h"
#include "core/InputChecks.h"
#include "core/Scaling.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>

// What one entry's work needs: a function of the entry and these alone, so entries can be
// worked on independently.
struct EntryOptions {
    ThumbnailWidth width;
    QSize previewFrame; // frame term of the preview surface
    // When set, the thumbnail is encoded (at quality, progressive or not) and staged there as
    // s<base>.jpeg; when copyFolder is set, the original is staged there, unless it already lies
    // there. Nothing staged is visible until the run publishes it.
    QString thumbnailFolder;
    int quality = 50;
    bool progressive = false;
    QString copyFolder;
    // Keep-size thumbnails of plain JPEGs are requantised from the coefficients, not decoded.
    bool requantize = true;
    // Called with the most bytes the entry will hold from then on, before they are allocated:
    // first for its file, then, from the picture's header, for all of its work. May wait until
    // they fit; false when they never can (the entry is then refused).
    std::function<bool(qint64 bytes)> admit;
};

struct EntryResult {
    PictureSet pictures;          // source (size and reduced pixels), working image, preview
    FileOps::StagedFile thumbnail; // when asked for
    FileOps::StagedFile copy;      // when asked for and the original lies elsewhere
    // What making the thumbnail or the copy threw: raised when the run comes to that file, after
    // the preview is shown, as when every step was done in turn.
    std::exception_ptr thumbnailError;
    std::exception_ptr copyError;
};

class SourceImage;

// Sizes the surfaces for a picture of sourceSize and returns the smallest decode they can be
// drawn from. Throws Failure for a size that cannot be drawn.
QSize sizePictures(PictureSet &pictures, QSize sourceSize, DrawnSurfaces surfaces, const ThumbnailWidth &width = {});

// Puts a source picture into the surfaces and redraws them. Every surface is sized from the picture's header
// first, so an impossible size is refused before any pixel is decoded; reserve then learns
// the bytes the decode will hold before it allocates them, and may throw to refuse. Without
// it a picture whose load would not fit the default budget is refused. Throws Failure.
void loadPictures(PictureSet &pictures, const SourceImage &source, DrawnSurfaces surfaces,
                  const ThumbnailWidth &width = {}, const std::function<void(qint64 bytes)> &reserve = {});

// The most bytes processEntry holds for source (which may be read from its header alone).
// Throws Failure as the sizing does.
qint64 entryBytes(const SourceImage &source, const EntryOptions &options);

// Loads the entry's picture, scales it into the working image and the preview and, when
// asked, encodes the thumbnail into memory. Sizes are checked from the picture's header
// before any pixel is decoded. Throws Failure (encoding failures are kept in the result).
EntryResult processEntry(const ImageEntry &entry, const EntryOptions &options);

// The bytes the entry's drawn surfaces keep until the run takes its result.
qint64 heldBytes(const PictureSet &pictures);

// What the entry at path will hold at most, guessed from the start of its file; 0 when that
// cannot tell (the entry's own load then reports why, or asks for its bytes itself).
qint64 guessEntryBytes(const QString &path, const EntryOptions &options);
