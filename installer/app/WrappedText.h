// A block of plain text that wraps within the width it is given and always
// takes its full wrapped height. Unlike a word-wrapping QLabel it breaks a
// word longer than a line, so a long path in an error message never asks for
// a wider window, and it never reads its text as markup.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class WrappedText : public QWidget {
    Q_OBJECT

public:
    explicit WrappedText(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The colour the text is drawn in; the palette's text colour until set.
    void setColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    QColor color_;
};
