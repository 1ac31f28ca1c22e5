#include "app/Accessibility.h"

#include <QAccessibleWidget>

#include "app/BusyIndicator.h"
#include "app/WrappedText.h"

namespace {

// Wrapped text reads as the text it draws, as a label's would.
class WrappedTextInterface : public QAccessibleWidget {
public:
    explicit WrappedTextInterface(WrappedText* text) : QAccessibleWidget(text, QAccessible::StaticText) {}

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Name || which == QAccessible::Value) {
            return static_cast<const WrappedText*>(object())->text();
        }
        return QAccessibleWidget::text(which);
    }
};

// An indeterminate progress indicator: named after the action that runs,
// busy while it turns. It has no value, since nothing says how far the
// action has come.
class BusyIndicatorInterface : public QAccessibleWidget {
public:
    explicit BusyIndicatorInterface(BusyIndicator* indicator)
        : QAccessibleWidget(indicator, QAccessible::ProgressBar) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = static_cast<const BusyIndicator*>(object())->isTurning();
        // It sits in the button row, which is disabled while it turns; it is
        // no control and is not "dimmed".
        state.disabled = false;
        return state;
    }
};

class ResultLineInterface : public QAccessibleWidget {
public:
    explicit ResultLineInterface(ResultLineBox* line)
        : QAccessibleWidget(line, Accessibility::kResultLineRole) {}
};

QAccessibleInterface* interfaceFor(const QString& className, QObject* object) {
    // The installer's window is a plain widget, which Qt would describe as a
    // nameless client area inside nothing.
    if (className == QLatin1String("InstallerWindow")) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    if (className == QLatin1String("WrappedText")) {
        return new WrappedTextInterface(static_cast<WrappedText*>(object));
    }
    if (className == QLatin1String("BusyIndicator")) {
        return new BusyIndicatorInterface(static_cast<BusyIndicator*>(object));
    }
    if (className == QLatin1String("ResultLineBox")) {
        return new ResultLineInterface(static_cast<ResultLineBox*>(object));
    }
    return nullptr;
}

}  // namespace

namespace Accessibility {

void installInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
}

void announce(ResultLineBox* line, const QString& text, bool failure) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(line, text);
    event.setPoliteness(failure ? QAccessible::AnnouncementPoliteness::Assertive
                                : QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&event);
#else
    // The box is an alert named by the text: its appearing is what a screen
    // reader presents, and the alert event says so where a bridge passes it on.
    (void)text;
    (void)failure;
    QAccessibleEvent event(line, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
#endif
}

}  // namespace Accessibility
