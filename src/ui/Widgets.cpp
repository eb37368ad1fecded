// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Widgets.h"

#include <QFocusEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
QRect textArea(const QCheckBox *box, const QStyleOptionButton &opt)
{
    // QRect::right() is the last column inside the rectangle, hence the + 1 below: an indicator
    // ending at column 15 with a gap of 6 starts the caption at 22.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
    const int gap = box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, box);
    return box->rect().adjusted(indicator.right() + 1 + gap, 0, 0, 0);
}
}  // namespace

QSize WrappingCheckBox::sizeHint() const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QRect area = textArea(this, opt);
    // A box not yet laid out can be very narrow; the floor of 100 stops the measured height from
    // growing absurdly.
    const int width = qMax(area.width(), 100);
    const QRect text =
        fontMetrics().boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap | Qt::TextShowMnemonic, this->text());
    return QSize(QCheckBox::sizeHint().width(), qMax(QCheckBox::sizeHint().height(), text.height() + 4));
}

void WrappingCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QRect area = textArea(this, opt);
    QStyleOptionButton indicator = opt;
    indicator.text.clear();
    indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);
    const QRect textRect = area.adjusted(0, 0, -1, 0);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = painter.boundingRect(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text())
                         .adjusted(-1, -1, 1, 1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool WrappingCheckBox::hitButton(const QPoint &pos) const
{
    // The whole widget takes clicks, because the base class's click area follows its own caption
    // layout, not the wrapped one.
    return rect().contains(pos);
}

void AppendingLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // A click places the cursor itself, and a window that comes back keeps it where it was.
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        // The base handler has already selected the text on Tab or an access key, so this must
        // come after it.
        deselect();
        end(false);
        break;
    default: break;
    }
}
