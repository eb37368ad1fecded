// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the keyboard and a screen reader find in one window, looked at without
// restating its controls: access keys that two controls share (the key then
// only moves between them), and controls a screen reader cannot name.
#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMenuBar>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

namespace windowcheck {

inline QString nameOf(const QObject *o)
{
    return o && !o->objectName().isEmpty() ? o->objectName()
                                           : QString::fromLatin1(o ? o->metaObject()->className() : "(none)");
}

// The letter after a single '&', lower-cased; "&&" is a literal ampersand.
inline QChar accessKeyOf(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// The window's own widgets, not those of the windows (popups, dialogs) it owns.
inline bool belongsTo(const QWidget *w, const QWidget &window)
{
    return w->window() == &window;
}

}  // namespace windowcheck

// Every access key that more than one control of the window claims, as
// "a: Ö&ffnen (cmdOpen) / &Abbrechen (cmdCancel)": buttons, check boxes and
// options, labels that lead to a control, group boxes, tabs and the menu
// bar's menus, shown or hidden (a hidden control is shown later). A label
// with an '&' and no control to lead to shows the '&' as it is: a fault too.
inline QStringList accessKeyClashes(const QWidget &window)
{
    using namespace windowcheck;
    QHash<QChar, QString> owner;
    QStringList faults;
    const auto claim = [&](const QString &text, const QObject *who) {
        const QChar key = accessKeyOf(text);
        if (key.isNull())
            return;
        const QString claimant = QStringLiteral("%1 (%2)").arg(text, nameOf(who));
        if (owner.contains(key))
            faults << QStringLiteral("%1: %2 / %3").arg(key, owner[key], claimant);
        else
            owner.insert(key, claimant);
    };
    QList<QWidget *> widgets = window.findChildren<QWidget *>();
    widgets.prepend(const_cast<QWidget *>(&window));
    for (const QWidget *w : widgets) {
        if (!belongsTo(w, window))
            continue;
        if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
            claim(button->text(), button);
        } else if (auto *label = qobject_cast<const QLabel *>(w)) {
            if (!label->buddy() && !accessKeyOf(label->text()).isNull() && label->textFormat() != Qt::RichText)
                faults << QStringLiteral("%1 (%2) shows its '&' as it is: it leads to no control")
                              .arg(label->text(), nameOf(label));
            else if (label->buddy())
                claim(label->text(), label);
        } else if (auto *box = qobject_cast<const QGroupBox *>(w)) {
            claim(box->title(), box);
        } else if (auto *tabs = qobject_cast<const QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                claim(tabs->tabText(i), tabs);
        } else if (auto *bar = qobject_cast<const QMenuBar *>(w)) {
            for (const QAction *a : bar->actions())
                claim(a->text(), a);
        }
    }
    return faults;
}

namespace windowcheck {

// The roles a user works with: each needs a name a screen reader can say.
inline bool needsName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::PageTabList: return true;
    default: return false;
    }
}

inline bool isItemView(QAccessible::Role role)
{
    return role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table;
}

inline void walkAccessible(QAccessibleInterface *iface, const QString &path, QStringList &faults, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 30)
        return;
    const QAccessible::Role role = iface->role();
    const QString here = path + QLatin1Char('/') + nameOf(iface->object());
    if (needsName(role) && iface->text(QAccessible::Name).trimmed().isEmpty())
        faults << QStringLiteral("%1: %2 without a name").arg(here, qAccessibleRoleString(role));
    // A combo box is named as a whole; its text box and its popup list are its own parts.
    if (role == QAccessible::ComboBox)
        return;
    if (isItemView(role)) {
        // Its items are named by their texts; its columns by their headers,
        // where a model without one says the column's number.
        if (QAccessibleTableInterface *table = iface->tableInterface()) {
            for (int c = 0; c < table->columnCount(); ++c) {
                const QString header = table->columnDescription(c).trimmed();
                if (header.isEmpty() || header == QString::number(c + 1))
                    faults << QStringLiteral("%1: column %2 is read as \"%3\"").arg(here).arg(c + 1).arg(header);
            }
        }
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        walkAccessible(iface->child(i), here, faults, depth + 1);
}

}  // namespace windowcheck

// Every control of the window that a screen reader would announce without a
// name (a button, a box, a list, a progress bar, ...), and every column of a
// list whose header it would read as a bare number; shown or hidden.
inline QStringList unnamedControls(QWidget &window)
{
    QStringList faults;
    windowcheck::walkAccessible(QAccessible::queryAccessibleInterface(&window), QString(), faults);
    return faults;
}
