#include "core/Scaling.h"

#include "core/Failure.h"
#include "core/Messages.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps shared by both targets: height before width, each frame term read just before its
// change, the product in double precision, the result assigned as a single-precision value.
void sizeTarget(PictureSurface &target, const PictureSurface &source, double percent)
{
    const QSize sourceOuter = source.outerSize();
    const float frameHeight = float(target.outerSize().height() - target.innerSize().height());
    target.setOuterHeight(float(percent / 100 * sourceOuter.height() - frameHeight));
    const float frameWidth = float(target.outerSize().width() - target.innerSize().width());
    target.setOuterWidth(float(percent / 100 * sourceOuter.width() - frameWidth));
}

void drawTarget(PictureSurface &target, const PictureSurface &source, double percent, PictureSurface::Filter filter)
{
    const QSize inner = source.innerSize();
    target.drawStretched(source, percent / 100 * inner.width(), percent / 100 * inner.height(), filter);
}

double effectiveWorkingPercent(double percent, bool keepSize)
{
    return keepSize ? 100 : percent;
}

float widePreviewPercent(const PictureSet &pictures)
{
    return float(PreviewWidth) / float(pictures.source.innerSize().width()) * 100.0f;
}

// A preview 200 pixels wide would run over what lies below the preview box.
bool previewIsFitted(const PictureSet &pictures)
{
    const double outerHeight = double(widePreviewPercent(pictures)) / 100 * pictures.source.outerSize().height()
        - pictures.preview.frameSize().height();
    return outerHeight > PreviewTallestOuterHeight;
}

} // namespace

double widthPercent(double widthPixels, int sourceWidth)
{
    return widthPixels / sourceWidth * 100;
}

double workingPercent(const PictureSet &pictures, double widthPixels)
{
    return widthPercent(widthPixels, pictures.source.innerSize().width());
}

float previewPercent(const PictureSet &pictures)
{
    if (!previewIsFitted(pictures))
        return widePreviewPercent(pictures);
    const QSize room = PreviewBoxSize - pictures.preview.frameSize();
    const QSize source = pictures.source.innerSize();
    return std::min(float(room.width()) / float(source.width()), float(room.height()) / float(source.height()))
        * 100.0f;
}

void sizeWorkingImage(PictureSet &pictures, double percent, bool keepSize)
{
    percent = effectiveWorkingPercent(percent, keepSize);
    // A width of 0 would give an empty thumbnail.
    if (!(percent > 0))
        throw Failure(InvalidPropertyValue, Texts::WidthBelowOne);
    sizeTarget(pictures.working, pictures.source, percent);
    pictures.working.checkDrawable();
}

void sizePreview(PictureSet &pictures, float percent)
{
    if (previewIsFitted(pictures)) {
        // The inner area holds the whole drawn picture: nothing of it is cut by the frame.
        const QSize source = pictures.source.innerSize();
        const QSize frame = pictures.preview.frameSize();
        pictures.preview.setOuterHeight(double(percent) / 100 * source.height() + frame.height());
        pictures.preview.setOuterWidth(double(percent) / 100 * source.width() + frame.width());
    } else {
        sizeTarget(pictures.preview, pictures.source, percent);
    }
    pictures.preview.checkDrawable();
}

QSize neededSourceSize(const PictureSet &pictures, double workingPercentValue, bool keepSize, float previewPercentValue,
                       bool withWorkingImage)
{
    const QSize full = pictures.source.innerSize();
    // The preview is drawn at its screen's device pixels.
    double scale = double(previewPercentValue) / 100 * pictures.preview.pixelRatio();
    if (withWorkingImage)
        scale = std::max(scale, effectiveWorkingPercent(workingPercentValue, keepSize) / 100);
    scale *= ReductionHeadroom;
    if (scale >= 1)
        return full;
    // Rounded up, but not for the last bits of a single-precision percentage.
    const auto side = [scale](int length) { return int(std::ceil(length * scale - 1e-6)); };
    return QSize(side(full.width()), side(full.height()));
}

void drawWorkingImage(PictureSet &pictures, double percent, bool keepSize)
{
    sizeWorkingImage(pictures, percent, keepSize);
    // The working image becomes the thumbnail; the preview is only looked at.
    drawTarget(pictures.working, pictures.source, effectiveWorkingPercent(percent, keepSize),
               PictureSurface::Filter::Fine);
}

void drawPreview(PictureSet &pictures, float percent)
{
    sizePreview(pictures, percent);
    drawTarget(pictures.preview, pictures.source, percent, PictureSurface::Filter::Quick);
}

void updatePictures(PictureSet &pictures, DrawnSurfaces surfaces, const ThumbnailWidth &width)
{
    if (surfaces == DrawnSurfaces::WorkingImageAndPreview)
        drawWorkingImage(pictures, width.keepSize ? 100 : workingPercent(pictures, width.pixels), width.keepSize);
    drawPreview(pictures, previewPercent(pictures));
}

PictureSet startPictures()
{
    return PictureSet{.source = PictureSurface(QSize(69, 53)),
                      .working = PictureSurface(QSize(200, 150)),
                      .preview = PictureSurface(PreviewBoxSize, PreviewFrameSize)};
}
