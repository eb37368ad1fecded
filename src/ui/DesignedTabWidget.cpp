// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DesignedTabWidget.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>

void DesignedTabWidget::place(QWidget *child, const QRect &rect)
{
    m_places.emplace_back(child, rect);
    apply(child, rect);
}

QPoint DesignedTabWidget::pageOrigin() const
{
    // Once laid out, the page itself says where it is; before, ask the style
    // as the tab control does when it lays out.
    if (isVisible() && count() > 0)
        return widget(0)->mapTo(this, QPoint(0, 0));
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).topLeft();
}

void DesignedTabWidget::apply(QWidget *child, const QRect &rect) const
{
    QRect r = rect.translated(-pageOrigin());
    // A control drawn over the page's top edge would lose its first line.
    if (r.top() < 0)
        r.moveTop(0);
    child->setGeometry(r);
}

void DesignedTabWidget::applyAll()
{
    for (const auto &[child, rect] : m_places)
        if (child)
            apply(child, rect);
}

void DesignedTabWidget::showEvent(QShowEvent *event)
{
    QTabWidget::showEvent(event);
    applyAll();
}

void DesignedTabWidget::resizeEvent(QResizeEvent *event)
{
    QTabWidget::resizeEvent(event);
    applyAll();
}

void DesignedTabWidget::changeEvent(QEvent *event)
{
    QTabWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        applyAll();
}
