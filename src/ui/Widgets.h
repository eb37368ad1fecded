// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small widgets the standard set lacks.
#include <QCheckBox>
#include <QLineEdit>

// A check box whose caption wraps onto several lines, as its two-line place needs.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

// A text box that the keyboard enters at its end: neither Tab nor an access
// key selects its text, so what the user then types is added to it instead
// of replacing it (the comment's "Teilbackup " stays).
class AppendingLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent *event) override;
};
