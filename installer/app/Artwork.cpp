/*
 * Draws the icon and the result symbols in unit-square coordinates, so one set of fractions, pen
 * widths included, serves every size. paintAppIcon scales the caller's painter to the given area,
 * and appIcon runs it over a transparent image. The two symbols hand their drawing as a lambda to
 * symbol(), which prepares the pixmap and the scaled painter.
 */
#include "app/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace Artwork {

void paintAppIcon(QPainter& painter, const QRectF& area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(area.topLeft());
    painter.scale(area.width(), area.height());  // draw in a unit square

    // The square leaves a margin, as the platform's icon grid does.
    const QRectF tile(0.06, 0.06, 0.88, 0.88);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, QColor(0x6A, 0x8D, 0xFF));
    fill.setColorAt(1, QColor(0x33, 0x3F, 0xD6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, 0.2, 0.2);

    const QColor ink(Qt::white);
    // The capsule.
    painter.setBrush(ink);
    // The radius is half the width of 0.21, which makes both ends semicircles.
    painter.drawRoundedRect(QRectF(0.395, 0.2, 0.21, 0.36), 0.105, 0.105);
    // The cradle, the stem and the foot.
    QPen stroke(ink, 0.045, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
    // this is the lower half of the ellipse. It bottoms out at 0.26 + 0.42 = 0.68, where the stem
    // starts.
    painter.drawArc(QRectF(0.31, 0.26, 0.38, 0.42), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(0.5, 0.68), QPointF(0.5, 0.78));
    painter.drawLine(QPointF(0.39, 0.78), QPointF(0.61, 0.78));
    painter.restore();
}

QImage appIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show around the tile.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAppIcon(painter, QRectF(0, 0, size, size));
    return image;
}

namespace {

// A transparent pixmap of size × size points to draw a symbol on, in a unit
// square.
template <typename Draw>
QPixmap symbol(int size, qreal devicePixelRatio, Draw draw) {
    // Size 16 at ratio 2 allocates 32 × 32 pixels; the painter still counts 16 points, so scaling
    // by size fills the pixmap.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size, size);
    draw(painter);
    return pixmap;
}

}  // namespace

QPixmap checkmarkCircleFill(const QColor& color, int size, qreal devicePixelRatio) {
    return symbol(size, devicePixelRatio, [&color](QPainter& painter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
        painter.setPen(QPen(Qt::white, 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        QPainterPath check(QPointF(0.29, 0.52));
        check.lineTo(QPointF(0.44, 0.67));
        check.lineTo(QPointF(0.71, 0.36));
        painter.drawPath(check);
    });
}

QPixmap exclamationmarkTriangleFill(const QColor& color, int size, qreal devicePixelRatio) {
    return symbol(size, devicePixelRatio, [&color](QPainter& painter) {
        QPainterPath triangle(QPointF(0.5, 0.07));
        triangle.lineTo(QPointF(0.96, 0.9));
        triangle.lineTo(QPointF(0.04, 0.9));
        triangle.closeSubpath();
        // Stroking in the fill colour rounds the corners and adds 0.04 on each side.
        painter.setPen(QPen(color, 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(triangle);
        painter.setPen(QPen(Qt::white, 0.11, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0.5, 0.36), QPointF(0.5, 0.6));
        // The round cap turns this point into a dot 0.11 across.
        painter.drawPoint(QPointF(0.5, 0.76));
    });
}

}  // namespace Artwork
