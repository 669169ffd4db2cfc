#include "ui/AboutLink.h"

namespace AboutLink {

bool showsHand(int x, int y, const QRect &link)
{
    const int l = link.x(), t = link.y(), w = link.width(), h = link.height();
    return !(x < l - HandMarginTwips || l + w < x || y < t - HandMarginTwips || t + h < y);
}

} // namespace AboutLink
