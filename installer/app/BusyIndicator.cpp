#include "app/BusyIndicator.h"

#include <QAccessible>
#include <QPainter>

#include "app/Contrast.h"

namespace {

constexpr int kSpokes = 8;
constexpr int kSize = 16;
constexpr int kStepMilliseconds = 100;
// How far the oldest spoke fades toward the background, before the fading
// is held back to the contrast a graphic needs.
constexpr double kOldestFade = 0.8;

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
    // The active colours whatever the row's state: the disabled text colour
    // is too faint to be seen.
    const QColor text = palette().color(QPalette::Active, QPalette::WindowText);
    const QColor background = palette().color(QPalette::Active, QPalette::Window);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The spoke at the current step is darkest; the others fade behind
        // it, none so far that it could not be seen.
        const int age = (step_ - spoke + kSpokes) % kSpokes;
        const QColor faded = Contrast::mixed(text, background, kOldestFade * age / (kSpokes - 1));
        painter.setPen(QPen(Contrast::readable(faded, background, Contrast::kGraphic), kSize / 8.0, Qt::SolidLine,
                            Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * spoke / kSpokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

void BusyIndicator::setTurning(bool turning) {
    if (turning == timer_.isActive()) return;
    if (turning) {
        timer_.start();
    } else {
        timer_.stop();
    }
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void BusyIndicator::showEvent(QShowEvent* event) {
    setTurning(true);
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    setTurning(false);
    QWidget::hideEvent(event);
}
