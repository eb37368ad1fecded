// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tab control whose pages' controls are placed relative to the control's
// own top-left corner, tab strip included, as the window was drawn. Where
// the page really starts depends on the style and the font, so the places
// are applied again whenever the control lays out its pages.
#include <QPointer>
#include <QRect>
#include <QTabWidget>

#include <vector>

class DesignedTabWidget : public QTabWidget {
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;
    // child lies on one of the pages; rect is in pixels relative to this control.
    void place(QWidget *child, const QRect &rect);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Where the pages start, relative to this control.
    QPoint pageOrigin() const;
    void apply(QWidget *child, const QRect &rect) const;
    void applyAll();

    std::vector<std::pair<QPointer<QWidget>, QRect>> m_places;
};
