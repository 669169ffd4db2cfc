#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>

namespace AboutLink {

// The maker's page: shown as the about box's link and opened by a click on it.
inline const QString WebAddress = QStringLiteral("https://thumbwright.example.org/");

// The hand stays on this far to the left of and above the link, in twips.
inline constexpr int HandMarginTwips = 15;

// Whether the pointer at (x, y) over the about box's own surface shows the hand, for the
// link label at `link`; everything in twips. The limits are inclusive, and the margin lies
// only to the left and above: leaving the label to the right or downward drops the hand
// at once.
bool showsHand(int x, int y, const QRect &link);

// The link's text colour: pure blue on a light window, where it reads well; on a dark one,
// where pure blue all but vanishes, the theme's own link colour.
QColor linkColour(const QPalette &palette);

} // namespace AboutLink
