#pragma once
// A one-line label that keeps to its place: a text longer than the place is
// cut with "…", and the whole text becomes the label's tooltip.
#include <QLabel>

class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // Hides QLabel::setText so that the tooltip follows every new text.
    void setText(const QString &text);
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString shownText() const;
    void updateToolTip();
};
