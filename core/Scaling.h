#pragma once

#include "core/PictureSurface.h"

#include <QSize>
#include <QString>

// The three surfaces of the main window: the loaded source, the scaled working image whose
// pixels become the thumbnail, and the visible preview.
struct PictureSet {
    PictureSurface source;  // sized to its picture, frameless
    PictureSurface working; // the thumbnail's pixels, frameless
    PictureSurface preview; // with the window's frame
};

// The fixed width of the preview's drawn picture.
constexpr double PreviewWidth = 200;
// The preview box's designed outer size, and the tallest outer height the 200-pixel rule may
// give before the box would run over the list's caption below it. A taller preview is drawn
// whole inside the designed size instead, as large as fits.
constexpr QSize PreviewBoxSize(193, 129);
constexpr int PreviewTallestOuterHeight = 152;
// The preview box's frame, a sunken panel two pixels wide on each side.
constexpr QSize PreviewFrameSize(4, 4);
// The surfaces as the window holds them once it has started. A run without a window starts
// from them too: a picture is decoded at the size its preview needs, so the same surfaces
// give the same thumbnails.
PictureSet startPictures();

// The width thumbnails are scaled to: the typed number of pixels, or each picture's own size.
struct ThumbnailWidth {
    bool keepSize = false;
    double pixels = 0; // only read when the size is not kept; any run of digits the check passed
};

// Which surfaces a picture is drawn into.
enum class DrawnSurfaces { PreviewOnly, WorkingImageAndPreview };

// The width is read only for the working image.
void updatePictures(PictureSet &pictures, DrawnSurfaces surfaces, const ThumbnailWidth &width = {});
void drawWorkingImage(PictureSet &pictures, double percent, bool keepSize);
void drawPreview(PictureSet &pictures, float percent);

// The same computations without drawing, so a run can size and check its surfaces from a
// picture's header before decoding any pixel.
// The percentage of a picture sourceWidth pixels wide that makes it widthPixels wide: the
// thumbnail's scale, and the page's size attributes.
double widthPercent(double widthPixels, int sourceWidth);
double workingPercent(const PictureSet &pictures, double widthPixels);
float previewPercent(const PictureSet &pictures);
void sizeWorkingImage(PictureSet &pictures, double percent, bool keepSize);
void sizePreview(PictureSet &pictures, float percent);
// How much larger than the drawn size a reduced decode must be. A cheap JPEG reduction
// averages whole blocks; resampling down from a somewhat larger decode keeps thumbnails
// visibly sharper for little extra decoding.
constexpr double ReductionHeadroom = 1.5;

// The smallest source picture (in pixels) from which the surfaces sized above can be drawn
// with the headroom above, never larger than the picture itself.
QSize neededSourceSize(const PictureSet &pictures, double workingPercent, bool keepSize, float previewPercent,
                       bool withWorkingImage);
