// What the window's own widgets tell a screen reader. Qt describes its stock
// widgets itself (labels, buttons); these interfaces describe the ones drawn
// here: the window as a window, wrapped text as static text, the busy
// indicator as a busy progress indicator, and the result line as the place an
// outcome is announced from. VoiceOver on the Mac and AT-SPI elsewhere read
// the same interfaces.
#pragma once

#include <QAccessible>
#include <QString>
#include <QWidget>

// The result line's box. Its accessible name is what is announced when a
// result appears.
class ResultLineBox : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

namespace Accessibility {

// Registers the interfaces; call before the widgets are made, since Qt keeps
// an object's interface once it has asked for it. Calling again does nothing.
void installInterfaces();

// The result line's role. Qt from 6.8 announces outcomes with an
// announcement event, and the box is a plain group; before, the box is an
// alert, which a screen reader presents when it appears.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
inline constexpr QAccessible::Role kResultLineRole = QAccessible::Client;
#else
inline constexpr QAccessible::Role kResultLineRole = QAccessible::AlertMessage;
#endif

// Tells a screen reader that `text`, the box's accessible name, just appeared
// in the result line; a failure interrupts what is being read, a success
// waits its turn.
void announce(ResultLineBox* line, const QString& text, bool failure);

}  // namespace Accessibility
