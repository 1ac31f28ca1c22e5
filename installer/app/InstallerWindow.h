// The installer's one window. It draws InstallerView::windowContent of its
// state and nothing else, and forwards the two buttons to the actions; all
// decisions live in the Qt-free libraries (view/, plugin/).
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

#include "view/Actions.h"
#include "view/WindowContent.h"

class QColor;
class QLabel;
class QLayout;
class QPushButton;
class BusyIndicator;
class ResultLineBox;
class WrappedText;

// The work behind the two buttons and where it runs.
struct WindowActions {
    InstallerView::Task install;
    InstallerView::Task uninstall;
    InstallerView::Executors executors;
};

class InstallerWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 460;

    // Reads the installed, then the carried version through the context, and
    // the names from its Info.plist on every redraw.
    InstallerWindow(Driver::Context context, WindowActions actions, QPixmap icon, QWidget* parent = nullptr);

    const InstallerView::State& state() const { return view_->state; }
    // Shows another state, as an action does when it changes the fields.
    void setState(const InstallerView::State& state);

protected:
    void changeEvent(QEvent* event) override;

private:
    // One builder per region of the window, top to bottom, then the keys.
    void buildWidgets();
    QLayout* buildHeader();
    QWidget* buildDivider();
    QWidget* buildVersionRows();
    QWidget* buildResultLine();
    QWidget* buildButtonRow();
    void bindKeys();
    // Draws the content of the state, region by region.
    void render();
    void renderHeader(const InstallerView::WindowContent& content, const QColor& secondary);
    void renderVersionRows(const InstallerView::WindowContent& content, const QColor& secondary);
    void renderResultLine(const InstallerView::WindowContent& content, const QColor& success, const QColor& failure);
    void renderButtonRow(const InstallerView::WindowContent& content);
    void fitHeightToContent();
    void start(InstallerView::Task work, InstallerView::Outcome success);
    void keepFocusInButtonRow(const InstallerView::WindowContent& content);

    Driver::Context context_;
    WindowActions actions_;
    QPixmap icon_;
    std::shared_ptr<InstallerView::ViewStorage> view_;

    QLabel* iconLabel_ = nullptr;
    WrappedText* heading_ = nullptr;
    WrappedText* description_ = nullptr;
    struct VersionRowWidgets {
        QLabel* label;
        QLabel* value;
    };
    static constexpr int kMaxVersionRows = 2;
    QWidget* versionRowsBox_ = nullptr;
    std::array<VersionRowWidgets, kMaxVersionRows> versionRows_{};
    ResultLineBox* resultLine_ = nullptr;
    // What the result line announced last; it announces again only when
    // another result appears.
    QString announced_;
    QLabel* resultIcon_ = nullptr;
    WrappedText* resultText_ = nullptr;
    WrappedText* note_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    QPushButton* uninstall_ = nullptr;
    BusyIndicator* progress_ = nullptr;
    QPushButton* install_ = nullptr;
    // The button that had the keyboard focus when an action disabled the
    // row; the focus returns to the row when the action ends.
    QPointer<QPushButton> focusedBeforeAction_;
    bool rowHadFocus_ = false;
};
