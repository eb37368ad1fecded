// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Layout faults of a form (a window's client area, a tab page, a dialog),
// found without restating its places: every shown control lies inside its
// parent's contents, no two overlap, and every text fits where it is drawn,
// in the font it is drawn with.
//
// What a control takes up: a label, a check box and an option button what
// they draw (the text under its alignment, the picture, the indicator), cut
// to their box, since fixed places may let the empty edges of two boxes meet
// (the size and status labels of the files tab, the two options of a
// selection frame); a group box its whole box, with its children inside its
// contents; any other control its box. A control may lie on a group box it
// is no child of only wholly inside the box's contents, as if it were a
// child. The size grip belongs to the window, not to the form.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <QtTest>

#include <optional>

struct LayoutReport {
    QStringList controls;  // the names of the controls looked at, so a test can see the check is not empty
    QStringList faults;    // one line per fault, naming the control(s)
};

namespace layoutcheck {

inline QString nameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

inline QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A control's text: what it is, the area it may take and where it lies, in the control's coordinates.
struct TextPlace {
    QString what;
    QRect area;
    QRect text;
};

// Where a label draws into, as QLabel computes it: the contents less margin and indent.
inline QRect labelArea(const QLabel *label)
{
    const int m = label->margin();
    QRect r = label->contentsRect().adjusted(m, m, -m, -m);
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - m;
    if (indent > 0) {
        const Qt::Alignment a = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
        if (a & Qt::AlignLeft)
            r.setLeft(r.left() + indent);
        if (a & Qt::AlignRight)
            r.setRight(r.right() - indent);
        if (a & Qt::AlignTop)
            r.setTop(r.top() + indent);
        if (a & Qt::AlignBottom)
            r.setBottom(r.bottom() - indent);
    }
    return r;
}

inline TextPlace laidOut(const QWidget *w, const QString &what, const QRect &area, int flags, const QString &text)
{
    return {what, area, w->fontMetrics().boundingRect(area, flags, text)};
}

inline std::optional<TextPlace> textPlaceOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        int flags = int(QStyle::visualAlignment(label->layoutDirection(), label->alignment()));
        if (label->wordWrap())
            flags |= Qt::TextWordWrap;
        if (label->buddy())
            flags |= Qt::TextShowMnemonic;
        return laidOut(w, QStringLiteral("the text \"%1\"").arg(label->text()), labelArea(label), flags, label->text());
    }
    if (auto *box = qobject_cast<const QGroupBox *>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        return TextPlace{QStringLiteral("the title \"%1\"").arg(box->title()), box->rect(), title};
    }
    auto *button = qobject_cast<const QAbstractButton *>(w);
    if (!button || button->text().isEmpty())
        return std::nullopt;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    QStyle::SubElement contents;
    if (qobject_cast<const QPushButton *>(w)) {
        contents = QStyle::SE_PushButtonContents;
        flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    } else if (qobject_cast<const QRadioButton *>(w)) {
        contents = QStyle::SE_RadioButtonContents;
    } else if (qobject_cast<const QCheckBox *>(w)) {
        contents = QStyle::SE_CheckBoxContents;
        // A check box that wraps its caption must fit it in its lines.
        if (w->inherits("WrappingCheckBox"))
            flags |= Qt::TextWordWrap;
    } else {
        return std::nullopt;
    }
    const QRect area = button->style()->subElementRect(contents, &option, button);
    return laidOut(w, QStringLiteral("the caption \"%1\"").arg(button->text()), area, flags, button->text());
}

// A text is cut when it is wider than its area, or taller by more than the
// font's descent (the room a line keeps below its letters may fall off the
// box; a line may not).
inline QString textFaultOf(const QWidget *w)
{
    const std::optional<TextPlace> place = textPlaceOf(w);
    if (!place)
        return QString();
    if (place->text.width() > place->area.width())
        return QStringLiteral("%1: %2 is %3 pixels wide, its place %4")
            .arg(nameOf(w), place->what)
            .arg(place->text.width())
            .arg(place->area.width());
    if (place->text.height() > place->area.height() + w->fontMetrics().descent())
        return QStringLiteral("%1: %2 is %3 pixels high, its place %4")
            .arg(nameOf(w), place->what)
            .arg(place->text.height())
            .arg(place->area.height());
    return QString();
}

// What a control takes up, in its own coordinates.
inline QRect takenBy(const QWidget *w)
{
    QRect drawn;
    if (auto *label = qobject_cast<const QLabel *>(w); label && !label->pixmap().isNull()) {
        drawn = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                    label->pixmap().deviceIndependentSize().toSize(), labelArea(label));
    } else if (qobject_cast<const QLabel *>(w)) {
        if (const std::optional<TextPlace> place = textPlaceOf(w))
            drawn = place->text;
    } else if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
        auto *button = static_cast<const QAbstractButton *>(w);
        QStyleOptionButton option;
        option.initFrom(button);
        const QStyle::SubElement indicator =
            qobject_cast<const QCheckBox *>(w) ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator;
        drawn = button->style()->subElementRect(indicator, &option, button);
        if (const std::optional<TextPlace> place = textPlaceOf(w))
            drawn |= place->text;
    } else {
        return w->rect();
    }
    return drawn.intersected(w->rect());
}

struct Control {
    QWidget *widget;
    QRect box;    // in form coordinates
    QRect taken;  // what it takes up, in form coordinates
};

inline void collect(const QWidget &form, const QWidget &parent, QList<Control> &controls)
{
    for (QWidget *w : parent.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() || !w->isVisibleTo(&form) || qobject_cast<QSizeGrip *>(w))
            continue;
        const QRect box(w->mapTo(&form, QPoint(0, 0)), w->size());
        controls.append({w, box, takenBy(w).translated(box.topLeft())});
        if (qobject_cast<QGroupBox *>(w))
            collect(form, *w, controls);
    }
}

// The contents of w's parent (the form's own for the form's controls), in form coordinates.
inline QRect parentContents(const QWidget &form, const QWidget *w)
{
    const QWidget *parent = w->parentWidget();
    return parent->contentsRect().translated(parent->mapTo(&form, QPoint(0, 0)));
}

inline bool isAncestor(const QWidget *a, const QWidget *b)
{
    for (const QWidget *p = b->parentWidget(); p; p = p->parentWidget())
        if (p == a)
            return true;
    return false;
}

// A control on a group box it is no child of: allowed wholly inside the box's contents.
inline bool liesInside(const Control &c, const Control &group)
{
    auto *box = qobject_cast<QGroupBox *>(group.widget);
    return box && box->contentsRect().translated(group.box.topLeft()).contains(c.box);
}

}  // namespace layoutcheck

inline LayoutReport checkLayout(const QWidget &form)
{
    using namespace layoutcheck;
    QList<Control> controls;
    collect(form, form, controls);
    LayoutReport report;
    for (const Control &c : controls) {
        report.controls << nameOf(c.widget);
        const QRect inside = parentContents(form, c.widget);
        if (!inside.contains(c.box))
            report.faults << QStringLiteral("%1 at %2 lies outside %3's contents %4")
                                 .arg(nameOf(c.widget), rectText(c.box), nameOf(c.widget->parentWidget()),
                                      rectText(inside));
        if (const QString text = textFaultOf(c.widget); !text.isEmpty())
            report.faults << text;
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const Control &a = controls[i];
            const Control &b = controls[j];
            if (isAncestor(a.widget, b.widget) || isAncestor(b.widget, a.widget) || liesInside(a, b)
                || liesInside(b, a))
                continue;
            if (a.taken.intersects(b.taken))
                report.faults << QStringLiteral("%1 (%2) and %3 (%4) overlap")
                                     .arg(nameOf(a.widget), rectText(a.taken), nameOf(b.widget), rectText(b.taken));
        }
    }
    return report;
}

// Fails the test with every fault the report names.
#define QVERIFY_NO_LAYOUT_FAULTS(report)                                                                               \
    do {                                                                                                               \
        const LayoutReport layoutReport_ = (report);                                                                   \
        QVERIFY2(layoutReport_.faults.isEmpty(), qPrintable(layoutReport_.faults.join(QLatin1Char('\n'))));            \
    } while (false)
