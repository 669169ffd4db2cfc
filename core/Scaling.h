#pragma once

#include "PictureSurface.h"

#include <QSize>
#include <QString>

// The three surfaces of the main window: the loaded source, the scaled working image whose
// pixels become the thumbnail, and the visible preview.
struct PictureSet {
    PictureSurface picture1; // source, sized to its picture, frameless
    PictureSurface picture2; // working image, frameless
    PictureSurface picture3; // preview, with the window's frame
};

// The fixed width of the preview's drawn picture.
constexpr double PreviewWidth = 200;
// The preview box's designed outer size, and the tallest outer height the 200-pixel rule may
// give before the box would run over the list's caption below it. A taller preview is drawn
// whole inside the designed size instead, as large as fits.
constexpr QSize PreviewBoxSize(193, 129);
constexpr int PreviewTallestOuterHeight = 152;

// mode 1: working image then preview; any other mode: preview only. Reads text1 only in
// mode 1 with check4 not ticked, where the width check has accepted it as digits.
void UpdatePictures(PictureSet &pictures, int mode, bool check4, const QString &text1);
void DrawWorkingImage(PictureSet &pictures, double percent, bool check4);
void DrawPreview(PictureSet &pictures, float percent);

// The same computations without drawing, so a run can size and check its surfaces from a
// picture's header before decoding any pixel.
double workingPercent(const PictureSet &pictures, const QString &text1);
float previewPercent(const PictureSet &pictures);
void sizeWorkingImage(PictureSet &pictures, double percent, bool check4);
void sizePreview(PictureSet &pictures, float percent);
// How much larger than the drawn size a reduced decode must be. A cheap JPEG reduction
// averages whole blocks; resampling down from a somewhat larger decode keeps thumbnails
// visibly sharper for little extra decoding.
constexpr double ReductionHeadroom = 1.5;

// The smallest source picture (in pixels) from which the surfaces sized above can be drawn
// with the headroom above, never larger than the picture itself.
QSize neededSourceSize(const PictureSet &pictures, double workingPercent, bool check4, float previewPercent,
                       bool withWorkingImage);
