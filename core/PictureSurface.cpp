/*
 * Keeps a surface's outer size, frame and drawn image in step, and stretches one surface's picture
 * into another. The inner size is derived as outer minus frame, so the setters only change the
 * outer one. Drawing checks the limits first, then scales the source's pixels to device pixels and
 * replaces the image only once the new one is complete, so a failure before that leaves the old
 * image in place.
 */
#include "core/PictureSurface.h"

#include "core/Limits.h"
#include "core/Resampler.h"

#include "core/Failure.h"
#include "core/Messages.h"

#include <QPainter>

#include <cmath>

PictureSurface::PictureSurface(QSize outer, QSize frame) : m_outer(outer), m_frame(frame) {}

int PictureSurface::roundedOuter(double value, int frame)
{
    // Tested before rounding, because std::lround has no defined result for NaN, infinity or
    // values beyond long.
    if (!std::isfinite(value) || value > double(Limits::MaxSide) + frame)
        throw Failure(InvalidPropertyValue, Texts::sideOverLimit(Limits::MaxSide));
    const long rounded = std::lround(value);
    // Keeps the inner side at 1 or more: with a frame of 4, an assigned 2 becomes 5.
    return int(std::max<long>(rounded, frame + 1));
}

void PictureSurface::setOuterWidth(double value)
{
    m_outer.setWidth(roundedOuter(value, m_frame.width()));
}

void PictureSurface::setOuterHeight(double value)
{
    m_outer.setHeight(roundedOuter(value, m_frame.height()));
}

void PictureSurface::setPicture(QSize pictureSize, QImage pixels)
{
    // The inner size becomes the full picture's even when the pixels are a reduced copy;
    // drawStretched relies on this difference.
    m_outer = pictureSize + m_frame;
    m_image = std::move(pixels);
}

void PictureSurface::clear()
{
    m_image = QImage();
}

void PictureSurface::setPixelRatio(double ratio)
{
    // NaN fails the comparison and so ends up as 1 too.
    m_pixelRatio = ratio >= 1 ? ratio : 1;
}

QSize PictureSurface::imageSize() const
{
    const QSize inner = innerSize();
    if (m_pixelRatio == 1)
        return inner;
    // Rounded up so the image covers the whole inner area: 101 logical pixels at 1.25 give 127,
    // not 126.
    return QSize(int(std::ceil(inner.width() * m_pixelRatio)), int(std::ceil(inner.height() * m_pixelRatio)));
}

void PictureSurface::checkDrawable() const
{
    const QSize inner = innerSize();
    if (inner.width() > Limits::MaxSide || inner.height() > Limits::MaxSide)
        throw Failure(InvalidPropertyValue, Texts::sizeOverLimit(inner, Limits::MaxSide));
    const QSize pixels = imageSize();
    // Counts 4 bytes per RGB32 pixel, in 64 bits because the product can overflow an int.
    if (qint64(pixels.width()) * pixels.height() * 4 > Limits::MaxImageBytes)
        throw Failure(OutOfMemory, Texts::pictureTooLargeToDraw(inner));
}

namespace {

// A reduced decode is the picture divided by some factor k, rounded up on both axes, so its
// last row or column may cover only part of a pixel. The smallest k both sides allow is k
// itself whenever one side divides evenly, and never further from it than either side alone.
QSizeF reducedExtent(QSize picture, QSize pixels)
{
    if (picture.isEmpty() || pixels.isEmpty() || pixels.width() > picture.width() || pixels.height() > picture.height())
        return pixels;
    // For example, 1001 x 800 decoded to 126 x 100 gives factors of about 7.94 and 8; taking 8
    // makes the extent 125.125 x 100.
    const double factor
        = std::max(double(picture.width()) / pixels.width(), double(picture.height()) / pixels.height());
    return QSizeF(picture.width() / factor, picture.height() / factor);
}

} // namespace

void PictureSurface::drawStretched(const PictureSurface &source, double width, double height, Filter filter)
{
    checkDrawable();
    const QSize inner = imageSize();
    const QSize drawn(std::max(1L, std::lround(width * m_pixelRatio)), std::max(1L, std::lround(height * m_pixelRatio)));
    const QImage &pixels = source.image();
    QImage stretched;
    if (!pixels.isNull())
        stretched = pixels.size() == drawn ? pixels
            : filter == Filter::Fine
            ? resampled(pixels, reducedExtent(source.innerSize(), pixels.size()), drawn)
            : pixels.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!pixels.isNull() && stretched.isNull())
        throw Failure(OutOfMemory, Failure::standardDescription(OutOfMemory));
    // With the target fully covered, no white background or second image is needed.
    if (drawn == inner && !stretched.isNull()) {
        m_image = stretched.convertToFormat(QImage::Format_RGB32);
        m_image.setDevicePixelRatio(m_pixelRatio);
        return;
    }
    QImage target(inner, QImage::Format_RGB32);
    if (target.isNull())
        throw Failure(OutOfMemory, Failure::standardDescription(OutOfMemory));
    target.fill(Qt::white);
    if (!stretched.isNull()) {
        QPainter painter(&target);
        painter.drawImage(0, 0, stretched);
    }
    // Only now: painted at this ratio, the picture would be stretched by it once more.
    target.setDevicePixelRatio(m_pixelRatio);
    m_image = std::move(target);
}
