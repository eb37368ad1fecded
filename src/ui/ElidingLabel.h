// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A one-line label that keeps to its place: a text longer than the place is
// cut with "…", and the whole text becomes the label's tooltip. In a layout
// it asks for its whole text but can be made as narrow as "…", so a long
// path never widens its window beyond the screen.
#include <QLabel>

class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // Hides QLabel::setText so that the tooltip follows every new text.
    void setText(const QString &text);
    bool isElided() const;
    // Where the text is cut: at its end (the default) or, for a path, in its middle.
    void setElideMode(Qt::TextElideMode mode);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString shownText() const;
    void updateToolTip();

    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};
