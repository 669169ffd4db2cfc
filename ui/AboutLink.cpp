/*
 * Decides the link's hand pointer and text colour from plain geometry and a palette.
 */
#include "ui/AboutLink.h"

namespace AboutLink {

bool showsHand(int x, int y, const QRect &link)
{
    const int l = link.x(), t = link.y(), w = link.width(), h = link.height();
    // With the link at x 1320, 1305 still shows the hand and 1304 does not.
    return !(x < l - HandMarginTwips || l + w < x || y < t - HandMarginTwips || t + h < y);
}

QColor linkColour(const QPalette &palette)
{
    const bool lightWindow = palette.color(QPalette::Window).lightnessF() >= 0.5;
    return lightWindow ? QColor(0, 0, 255) : palette.color(QPalette::Link);
}

} // namespace AboutLink
