// The small indeterminate progress indicator: a ring of spokes that turns
// while it is shown.
#pragma once

#include <QTimer>
#include <QWidget>

class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};
