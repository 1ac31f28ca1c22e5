#include "app/WrappedText.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

// Lays the text out in lines of the given width and hands each line to the
// visitor; returns the total height.
template <typename Visit>
qreal layOut(const QString& text, const QFont& font, qreal width, Visit visit) {
    // A text layout breaks lines only at the Unicode line separator: a
    // message of several lines (a program's error output) keeps them apart,
    // whether they end in a line feed, a carriage return or both.
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    visit(layout);
    return height;
}

// A width the text may shrink to; the window's column decides the real one.
constexpr int kMinimumWidth = 40;

}  // namespace

WrappedText::WrappedText(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
    // A screen reader reads the text as the widget's name.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void WrappedText::setColor(const QColor& color) {
    color_ = color;
    update();
}

int WrappedText::heightForWidth(int width) const {
    if (text_.isEmpty()) return fontMetrics().height();
    return static_cast<int>(std::ceil(layOut(text_, font(), width, [](QTextLayout&) {})));
}

QSize WrappedText::sizeHint() const {
    // As wide as the text on one line, bounded by nothing here: layouts give
    // it the column's width and ask heightForWidth for that.
    const int width = std::max(kMinimumWidth, fontMetrics().horizontalAdvance(text_));
    return {width, heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const { return {kMinimumWidth, fontMetrics().height()}; }

void WrappedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    layOut(text_, font(), width(), [&painter](QTextLayout& layout) { layout.draw(&painter, QPointF(0, 0)); });
}

void WrappedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}
