#include "app/BusyIndicator.h"

#include <QPainter>

namespace {

constexpr int kSpokes = 8;
constexpr int kSize = 16;
constexpr int kStepMilliseconds = 100;

}  // namespace

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    timer_.setInterval(kStepMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

QSize BusyIndicator::sizeHint() const { return {kSize, kSize}; }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = kSize / 2.0;
    QColor color = palette().color(QPalette::WindowText);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The spoke at the current step is darkest; the others fade behind it.
        const int age = (step_ - spoke + kSpokes) % kSpokes;
        color.setAlphaF(1.0 - 0.8 * age / (kSpokes - 1));
        painter.setPen(QPen(color, kSize / 8.0, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * spoke / kSpokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

void BusyIndicator::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}
