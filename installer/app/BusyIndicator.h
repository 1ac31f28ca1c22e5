// The small indeterminate progress indicator: a ring of spokes that turns
// while it is shown. It is drawn in the window's text colour even when its
// row is disabled: it says that something runs, and must be seen.
#pragma once

#include <QTimer>
#include <QWidget>

class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isTurning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setTurning(bool turning);

    QTimer timer_;
    int step_ = 0;
};
