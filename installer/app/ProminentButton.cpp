#include "app/ProminentButton.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "app/Contrast.h"

namespace {

constexpr int kFrameInset = 3;

// The least contrast between the title's colour and what the style fills
// behind the title, for a default button drawn with this palette.
double leastTitleContrast(const QPushButton* button, const QPalette& palette, QPalette::ColorGroup group) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.palette = palette;
    option.palette.setCurrentColorGroup(group);
    option.features = QStyleOptionButton::DefaultButton;
    option.rect = QRect(QPoint(0, 0), button->sizeHint());
    const QColor title = palette.color(group, QPalette::ButtonText);
    double least = 21;
    for (const bool hovered : {false, true}) {
        option.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Active;
        if (hovered) option.state |= QStyle::State_MouseOver;
        QImage image(option.rect.size(), QImage::Format_RGB32);
        image.fill(palette.color(group, QPalette::Window));
        {
            QPainter painter(&image);
            button->style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, button);
        }
        // Inside the contents, clear of the frame and of the outline a style
        // draws around a default button in the accent's own colour.
        const QRect behindTitle =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).adjusted(
                kFrameInset, kFrameInset, -kFrameInset, -kFrameInset) &
            image.rect();
        for (int y = behindTitle.top(); y <= behindTitle.bottom(); ++y) {
            for (int x = behindTitle.left(); x <= behindTitle.right(); ++x) {
                least = std::min(least, Contrast::ratio(title, QColor(image.pixel(x, y))));
            }
        }
    }
    return least;
}

}  // namespace

void makeProminent(QPushButton* button) {
    QPalette palette = QApplication::palette(button);
    // A little above the minimum: the title is antialiased, and a style may
    // shade the edges of its fill more than the middle.
    constexpr double kStep = 0.25;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor title = palette.color(group, QPalette::HighlightedText);
        const QColor accent = palette.color(group, QPalette::Highlight);
        palette.setColor(group, QPalette::ButtonText, title);
        // Ask for more contrast from the fill itself until the style's
        // shading of it still leaves enough; the limit is black or white.
        for (double wanted = Contrast::kText; wanted <= 21; wanted += kStep) {
            palette.setColor(group, QPalette::Button, Contrast::readable(accent, title, wanted));
            if (leastTitleContrast(button, palette, group) >= Contrast::kText) break;
        }
    }
    button->setPalette(palette);
}
