#pragma once

#include <QRect>

// The dialogs are laid out in twips, at 15 twips to a pixel (96 dots per inch).
namespace Twips {

constexpr int PerPixel = 15;

constexpr QRect toPixels(int left, int top, int width, int height)
{
    return QRect(left / PerPixel, top / PerPixel, width / PerPixel, height / PerPixel);
}

constexpr QSize toPixels(int width, int height)
{
    return QSize(width / PerPixel, height / PerPixel);
}

constexpr QRect fromPixels(const QRect &pixels)
{
    return QRect(pixels.x() * PerPixel, pixels.y() * PerPixel, pixels.width() * PerPixel, pixels.height() * PerPixel);
}

constexpr QPoint fromPixels(const QPoint &pixels)
{
    return pixels * PerPixel;
}

} // namespace Twips
