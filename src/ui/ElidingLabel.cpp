/*
 * Paints a label's text cut to the current width and keeps the tooltip in step. shownText works
 * out the cut afresh on each call, so painting and isElided agree. The tooltip is renewed after a
 * new text, a resize and a font or style change.
 */
#include "ui/ElidingLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

void ElidingLabel::setText(const QString &text)
{
    QLabel::setText(text);
    updateToolTip();
}

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool ElidingLabel::isElided() const
{
    return shownText() != text();
}

void ElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

void ElidingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidingLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateToolTip();
}

void ElidingLabel::updateToolTip()
{
    // The empty string removes an earlier tooltip once the text fits again.
    setToolTip(isElided() ? text() : QString());
}
