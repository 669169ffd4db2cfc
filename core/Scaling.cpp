#include "Scaling.h"

#include "Failure.h"
#include "Messages.h"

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

void drawTarget(PictureSurface &target, const PictureSurface &source, double percent)
{
    const QSize inner = source.innerSize();
    target.drawStretched(source, percent / 100 * inner.width(), percent / 100 * inner.height());
}

double effectiveWorkingPercent(double percent, bool check4)
{
    return check4 ? 100 : percent;
}

float widePreviewPercent(const PictureSet &pictures)
{
    return float(PreviewWidth) / float(pictures.picture1.innerSize().width()) * 100.0f;
}

// A preview 200 pixels wide would run over what lies below the preview box.
bool previewIsFitted(const PictureSet &pictures)
{
    const double outerHeight = double(widePreviewPercent(pictures)) / 100 * pictures.picture1.outerSize().height()
        - pictures.picture3.frameSize().height();
    return outerHeight > PreviewTallestOuterHeight;
}

} // namespace

double workingPercent(const PictureSet &pictures, const QString &text1)
{
    return text1.toDouble() / pictures.picture1.innerSize().width() * 100;
}

float previewPercent(const PictureSet &pictures)
{
    if (!previewIsFitted(pictures))
        return widePreviewPercent(pictures);
    const QSize room = PreviewBoxSize - pictures.picture3.frameSize();
    const QSize source = pictures.picture1.innerSize();
    return std::min(float(room.width()) / float(source.width()), float(room.height()) / float(source.height()))
        * 100.0f;
}

void sizeWorkingImage(PictureSet &pictures, double percent, bool check4)
{
    percent = effectiveWorkingPercent(percent, check4);
    // A width of 0 would give an empty thumbnail.
    if (!(percent > 0))
        throw Failure(InvalidPropertyValue, Texts::WidthBelowOne);
    sizeTarget(pictures.picture2, pictures.picture1, percent);
    pictures.picture2.checkDrawable();
}

void sizePreview(PictureSet &pictures, float percent)
{
    if (previewIsFitted(pictures)) {
        // The inner area holds the whole drawn picture: nothing of it is cut by the frame.
        const QSize source = pictures.picture1.innerSize();
        const QSize frame = pictures.picture3.frameSize();
        pictures.picture3.setOuterHeight(double(percent) / 100 * source.height() + frame.height());
        pictures.picture3.setOuterWidth(double(percent) / 100 * source.width() + frame.width());
    } else {
        sizeTarget(pictures.picture3, pictures.picture1, percent);
    }
    pictures.picture3.checkDrawable();
}

QSize neededSourceSize(const PictureSet &pictures, double workingPercentValue, bool check4, float previewPercentValue,
                       bool withWorkingImage)
{
    const QSize full = pictures.picture1.innerSize();
    double scale = double(previewPercentValue) / 100;
    if (withWorkingImage)
        scale = std::max(scale, effectiveWorkingPercent(workingPercentValue, check4) / 100);
    scale *= ReductionHeadroom;
    if (scale >= 1)
        return full;
    // Rounded up, but not for the last bits of a single-precision percentage.
    const auto side = [scale](int length) { return int(std::ceil(length * scale - 1e-6)); };
    return QSize(side(full.width()), side(full.height()));
}

void DrawWorkingImage(PictureSet &pictures, double percent, bool check4)
{
    sizeWorkingImage(pictures, percent, check4);
    drawTarget(pictures.picture2, pictures.picture1, effectiveWorkingPercent(percent, check4));
}

void DrawPreview(PictureSet &pictures, float percent)
{
    sizePreview(pictures, percent);
    drawTarget(pictures.picture3, pictures.picture1, percent);
}

void UpdatePictures(PictureSet &pictures, int mode, bool check4, const QString &text1)
{
    if (mode == 1)
        DrawWorkingImage(pictures, check4 ? 100 : workingPercent(pictures, text1), check4);
    DrawPreview(pictures, previewPercent(pictures));
}
