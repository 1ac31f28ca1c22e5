// The pictures the installer draws itself, so that nothing depends on an icon
// theme or a download: the application icon and the two result-line symbols.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace Artwork {

// The application icon: a microphone on a rounded blue square.
void paintAppIcon(QPainter& painter, const QRectF& area);
QImage appIcon(int size);

// A filled circle with a check mark, and a filled triangle with an
// exclamation mark, in the given colour, `size` points high.
QPixmap checkmarkCircleFill(const QColor& color, int size, qreal devicePixelRatio);
QPixmap exclamationmarkTriangleFill(const QColor& color, int size, qreal devicePixelRatio);

}  // namespace Artwork
