#pragma once
// Small widgets the standard set lacks.
#include <QCheckBox>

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
