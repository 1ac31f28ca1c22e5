// Colours that stay readable on whatever palette the platform hands us: the
// contrast ratio of WCAG 2, and a way to shade a colour until it reaches a
// ratio against its background without losing its hue.
#pragma once

#include <QColor>

namespace Contrast {

// What text needs against its background, and what a graphic that must be
// seen, such as the busy indicator, needs.
inline constexpr double kText = 4.5;
inline constexpr double kGraphic = 3.0;

// Relative luminance of an opaque colour, 0 (black) to 1 (white).
double luminance(const QColor& color);
// (L1 + 0.05) / (L2 + 0.05) with L1 the lighter: 1 to 21.
double ratio(const QColor& first, const QColor& second);

// `color` moved toward `other` by `amount` (0 keeps it, 1 gives `other`),
// channel by channel; opaque.
QColor mixed(const QColor& color, const QColor& other, double amount);

// `color` itself when it has `minimum` contrast on `background`; otherwise the
// least shade of it toward black or white (whichever lies farther from the
// background) that has.
QColor readable(const QColor& color, const QColor& background, double minimum);

}  // namespace Contrast
