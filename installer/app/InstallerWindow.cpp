#include "app/InstallerWindow.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/Accessibility.h"
#include "app/Artwork.h"
#include "app/BusyIndicator.h"
#include "app/Contrast.h"
#include "view/InfoNames.h"
#include "app/ProminentButton.h"
#include "app/WrappedText.h"

namespace {

constexpr int kMargin = 20;
constexpr int kSpacing = 14;
constexpr int kHeaderTextSpacing = 6;
constexpr int kIconSize = 64;
constexpr int kResultIconSpacing = 6;
constexpr int kVersionColumnSpacing = 12;
// The text styles relative to the body font: the heading a step larger and
// bold, the note a step smaller.
constexpr qreal kHeadingScale = 1.3;
constexpr qreal kNoteScale = 0.9;
// How much of the text colour the secondary style keeps.
constexpr qreal kSecondaryAlpha = 0.55;
// The result line's green and red before they are shaded for the window's
// background: the hue is what says success or failure, the shade is the
// palette's business.
const QColor kGreen(0x1E, 0x8E, 0x3E);
const QColor kRed(0xD7, 0x26, 0x1E);

// The text colours, read on the window's background whatever the palette.
struct TextColors {
    QColor secondary;
    QColor success;
    QColor failure;
};

TextColors textColors(const QPalette& palette) {
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    return {Contrast::readable(Contrast::mixed(text, background, 1 - kSecondaryAlpha), background, Contrast::kText),
            Contrast::readable(kGreen, background, Contrast::kText),
            Contrast::readable(kRed, background, Contrast::kText)};
}

QFont scaledFont(QFont font, qreal scale, bool bold) {
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

QLabel* plainLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Names and versions come from files: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

InstallerWindow::InstallerWindow(Driver::Context context, WindowActions actions, QPixmap icon, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      actions_(std::move(actions)),
      icon_(std::move(icon)),
      view_(std::make_shared<InstallerView::ViewStorage>()) {
    Accessibility::installInterfaces();
    setObjectName("installer");
    view_->state = InstallerView::initialState(context_);
    view_->readInstalled = [context = context_] { return InstallerView::readInstalledVersion(context); };
    view_->changed = [this] { render(); };
    buildWidgets();
    render();
}

void InstallerWindow::setState(const InstallerView::State& state) {
    view_->state = state;
    render();
}

void InstallerWindow::buildWidgets() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);
    // The window's size is set from the content by render(), not by the layout.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->addLayout(buildHeader());
    column->addWidget(buildDivider());
    column->addWidget(buildVersionRows());
    column->addWidget(buildResultLine());
    note_ = new WrappedText(this);
    note_->setObjectName("note");
    note_->setFont(scaledFont(font(), kNoteScale, false));
    column->addWidget(note_);
    column->addWidget(buildButtonRow());
    bindKeys();
}

QLayout* InstallerWindow::buildHeader() {
    auto* header = new QHBoxLayout;
    header->setSpacing(kSpacing);
    iconLabel_ = new QLabel(this);
    iconLabel_->setFixedSize(kIconSize, kIconSize);
    iconLabel_->setScaledContents(true);
    iconLabel_->setPixmap(icon_);
    header->addWidget(iconLabel_, 0, Qt::AlignTop);
    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(kHeaderTextSpacing);
    heading_ = new WrappedText(this);
    heading_->setObjectName("heading");
    heading_->setFont(scaledFont(font(), kHeadingScale, true));
    description_ = new WrappedText(this);
    description_->setObjectName("description");
    headerText->addWidget(heading_);
    headerText->addWidget(description_);
    header->addLayout(headerText, 1);
    return header;
}

QWidget* InstallerWindow::buildDivider() {
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("color: %1").arg(palette().color(QPalette::Mid).name()));
    return divider;
}

QWidget* InstallerWindow::buildVersionRows() {
    auto* rows = versionRowsBox_ = new QWidget(this);
    rows->setObjectName("versionRows");
    auto* grid = new QGridLayout(rows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kVersionColumnSpacing);
    grid->setVerticalSpacing(kHeaderTextSpacing);
    grid->setColumnStretch(1, 1);
    for (int index = 0; index < kMaxVersionRows; ++index) {
        auto& row = versionRows_[index];
        row.label = plainLabel(rows);
        row.label->setObjectName(QStringLiteral("versionLabel%1").arg(index));
        row.value = plainLabel(rows);
        row.value->setObjectName(QStringLiteral("versionValue%1").arg(index));
        row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Ties the value to its label for a screen reader, both ways.
        row.label->setBuddy(row.value);
        grid->addWidget(row.label, index, 0);
        grid->addWidget(row.value, index, 1);
    }
    return rows;
}

QWidget* InstallerWindow::buildResultLine() {
    resultLine_ = new ResultLineBox(this);
    resultLine_->setObjectName("resultLine");
    auto* result = new QHBoxLayout(resultLine_);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(kResultIconSpacing);
    resultIcon_ = new QLabel(resultLine_);
    resultIcon_->setObjectName("resultIcon");
    resultText_ = new WrappedText(resultLine_);
    resultText_->setObjectName("resultText");
    result->addWidget(resultIcon_, 0, Qt::AlignTop);
    result->addWidget(resultText_, 1);
    return resultLine_;
}

QWidget* InstallerWindow::buildButtonRow() {
    buttonRow_ = new QWidget(this);
    buttonRow_->setObjectName("buttonRow");
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    uninstall_ = new QPushButton(buttonRow_);
    uninstall_->setObjectName("uninstallButton");
    progress_ = new BusyIndicator(buttonRow_);
    progress_->setObjectName("progress");
    install_ = new QPushButton(buttonRow_);
    install_->setObjectName("installButton");
    install_->setDefault(true);
    // The prominent style: filled with the accent colour while enabled, as
    // plain as any disabled button otherwise.
    makeProminent(install_);
    buttons->addWidget(uninstall_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(progress_, 0, Qt::AlignVCenter);
    buttons->addWidget(install_, 0, Qt::AlignVCenter);
    connect(uninstall_, &QPushButton::clicked, this,
            [this] { start(actions_.uninstall, InstallerView::Outcome::removed()); });
    connect(install_, &QPushButton::clicked, this,
            [this] { start(actions_.install, InstallerView::Outcome::installed()); });
    return buttonRow_;
}

void InstallerWindow::bindKeys() {
    // Return presses the default button, as on the Mac. A click on a disabled
    // button does nothing, so a disabled row takes the key with it.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, install_, &QPushButton::click);
    }
    // The platform's Close and Quit keys close the window, which ends the
    // application (Cmd+W and Cmd+Q on the Mac), also while an action runs.
    // A platform without a Quit key of its own (Qt's Windows scheme) gets
    // Ctrl+Q, the quit key of the desktops that have one.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (quitKeys.isEmpty()) quitKeys = {QKeySequence(Qt::CTRL | Qt::Key_Q)};
    for (const auto& keys : {QKeySequence::keyBindings(QKeySequence::Close), quitKeys}) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // Escape closes it too, but only while no action runs: an action cannot
    // be cancelled, and an Escape meant for the password prompt must not end
    // the application half-way through an install.
    auto* cancel = new QShortcut(this);
    cancel->setKeys(QKeySequence::Cancel);
    connect(cancel, &QShortcut::activated, this, [this] {
        if (!view_->state.isWorking) close();
    });
}

void InstallerWindow::changeEvent(QEvent* event) {
    // The colours follow the palette: a Mac user may pick another accent
    // colour, or dark mode, while the window is open.
    if (event->type() == QEvent::PaletteChange && install_) {
        makeProminent(install_);
        render();
    }
    QWidget::changeEvent(event);
}

void InstallerWindow::start(InstallerView::Task work, InstallerView::Outcome success) {
    // "Installed" only once the audio server publishes the microphone.
    InstallerView::runAction(view_, std::move(work), std::move(success), actions_.executors,
                             InstallerView::publicationConfirmation(context_));
}

namespace {

QString qText(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

void InstallerWindow::render() {
    const auto translate = [](const char* englishKey) { return tr(englishKey).toStdString(); };
    const auto content = InstallerView::windowContent(view_->state, InstallerView::installerMicrophoneName(context_),
                                                      InstallerView::hostAppName(context_), translate);
    const TextColors colors = textColors(palette());
    renderHeader(content, colors.secondary);
    renderVersionRows(content, colors.secondary);
    renderResultLine(content, colors.success, colors.failure);
    note_->setText(qText(content.note));
    note_->setColor(colors.secondary);
    renderButtonRow(content);
    fitHeightToContent();
}

void InstallerWindow::renderHeader(const InstallerView::WindowContent& content, const QColor& secondary) {
    setWindowTitle(qText(content.title));
    // The icon says nothing the heading does not; it is named after what it
    // stands for rather than left as an unnamed image.
    iconLabel_->setAccessibleName(qText(content.title));
    heading_->setText(qText(content.heading));
    description_->setText(qText(content.description));
    description_->setColor(secondary);
}

void InstallerWindow::renderVersionRows(const InstallerView::WindowContent& content, const QColor& secondary) {
    for (int index = 0; index < kMaxVersionRows; ++index) {
        auto& row = versionRows_[index];
        const bool shown = index < static_cast<int>(content.versionRows.size());
        row.label->setVisible(shown);
        row.value->setVisible(shown);
        if (!shown) continue;
        const auto& version = content.versionRows[index];
        // The label is its value's buddy, so an ampersand would be read as
        // a mnemonic: doubled, it is drawn as itself.
        row.label->setText(qText(version.label).replace(QLatin1Char('&'), QLatin1String("&&")));
        row.value->setText(qText(version.value));
        row.value->setAccessibleName(qText(version.spokenValue));
        QPalette palette = this->palette();
        if (version.valueIsSecondary) palette.setColor(QPalette::WindowText, secondary);
        row.value->setPalette(palette);
    }
}

void InstallerWindow::renderResultLine(const InstallerView::WindowContent& content, const QColor& success,
                                       const QColor& failure) {
    if (content.resultLine) {
        const bool succeeded = content.resultLine->kind == InstallerView::ResultLine::Kind::success;
        const QColor color = succeeded ? success : failure;
        const int size = fontMetrics().height();
        resultIcon_->setPixmap(content.resultLine->icon == InstallerView::ResultLine::Icon::checkmarkCircleFill
                                   ? Artwork::checkmarkCircleFill(color, size, devicePixelRatioF())
                                   : Artwork::exclamationmarkTriangleFill(color, size, devicePixelRatioF()));
        resultIcon_->setFixedSize(size, size);
        resultIcon_->setAccessibleName(qText(content.resultLine->iconName));
        resultText_->setColor(color);
        resultText_->setText(qText(content.resultLine->text));
        resultLine_->setAccessibleName(qText(content.resultLine->announcement));
    }
    resultLine_->setVisible(content.resultLine.has_value());
    // Announced once when a result appears, after the line is shown, so that
    // a screen reader finds the text it is told of.
    const QString announcement = content.resultLine ? qText(content.resultLine->announcement) : QString();
    if (announcement != announced_ && !announcement.isEmpty()) {
        Accessibility::announce(resultLine_, announcement,
                                content.resultLine->kind == InstallerView::ResultLine::Kind::failure);
    }
    announced_ = announcement;
}

void InstallerWindow::renderButtonRow(const InstallerView::WindowContent& content) {
    progress_->setAccessibleName(qText(content.progressName));
    progress_->setVisible(content.showsProgress);
    uninstall_->setVisible(content.showsUninstall);
    uninstall_->setText(qText(content.uninstallTitle));
    install_->setText(qText(content.installTitle));
    install_->setEnabled(content.installEnabled);
    keepFocusInButtonRow(content);
}

void InstallerWindow::fitHeightToContent() {
    // Fixed width; the height is the content's, so it follows rows and the
    // result line as they come and go. The containers forget their cached
    // heights first: their texts changed only a moment ago, and the layout
    // would otherwise learn of it in a later event.
    for (QWidget* container : {versionRowsBox_, static_cast<QWidget*>(resultLine_), buttonRow_}) container->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    setFixedSize(kWidth, layout()->totalHeightForWidth(kWidth));
}

void InstallerWindow::keepFocusInButtonRow(const InstallerView::WindowContent& content) {
    // Disabling the row, or hiding a button, takes the keyboard focus away
    // and leaves it nowhere, since nothing else in the window takes it. A
    // keyboard user pressed a button: when the action ends the focus goes
    // back to that button if it is still there, else to the other one.
    const bool rowWasEnabled = buttonRow_->isEnabledTo(this);
    if (rowWasEnabled && !content.rowEnabled) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        rowHadFocus_ = focused && buttonRow_->isAncestorOf(focused);
        focusedBeforeAction_ = rowHadFocus_ ? focused : nullptr;
    }
    buttonRow_->setEnabled(content.rowEnabled);
    if (rowWasEnabled || !content.rowEnabled || !rowHadFocus_) return;
    rowHadFocus_ = false;
    for (QPushButton* button : {focusedBeforeAction_.data(), install_, uninstall_}) {
        if (button && !button->isHidden() && button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}
