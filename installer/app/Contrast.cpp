#include "app/Contrast.h"

#include <algorithm>
#include <cmath>

namespace Contrast {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double luminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ratio(const QColor& first, const QColor& second) {
    const double a = luminance(first), b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor mixed(const QColor& color, const QColor& other, double amount) {
    const QColor from = color.toRgb(), to = other.toRgb();
    const auto channel = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

QColor readable(const QColor& color, const QColor& background, double minimum) {
    const QColor opaque = mixed(color, color, 0);
    if (ratio(opaque, background) >= minimum) return opaque;
    const QColor black(0, 0, 0), white(255, 255, 255);
    const QColor extreme = ratio(black, background) >= ratio(white, background) ? black : white;
    // Contrast grows as the colour moves toward the extreme: find the least
    // move that is enough. Channels are whole numbers, so the search ends on
    // the first amount whose rounded colour passes.
    double enough = 1, notEnough = 0;
    for (int step = 0; step < 24; ++step) {
        const double middle = (enough + notEnough) / 2;
        if (ratio(mixed(opaque, extreme, middle), background) >= minimum) {
            enough = middle;
        } else {
            notEnough = middle;
        }
    }
    return mixed(opaque, extreme, enough);
}

}  // namespace Contrast
