// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LockedLineEdit.h"

#include <QAccessibleWidget>

namespace {

// The text of the box for a screen reader, without the editing interface.
class LockedTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LockedTextAccessible(QLineEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QLineEdit *edit() const { return static_cast<QLineEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*: the text interface is the second base
        // class and lies at another address than the object's start.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Read from the widget on each query, so the two flags stay opposites even if the box is
        // made writable later.
        s.readOnly = edit()->isReadOnly();
        s.editable = !s.readOnly;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && edit()->hasSelectedText()) {
            *startOffset = edit()->selectionStart();
            *endOffset = edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    // A line edit has at most one selection, so adding one replaces the current one.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { edit()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        // QLineEdit takes a start and a length: offsets 2 and 5 select 3 characters.
        edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QRect characterRect(int offset) const override
    {
        // Good enough for a reader's highlight: the box does not scroll far.
        const QString text = edit()->text();
        // The position after the last character has no rectangle either: in "abc", offset 3 gives
        // an empty one.
        if (offset < 0 || offset >= text.size())
            return QRect();
        const QFontMetrics fm = edit()->fontMetrics();
        const QRect area = edit()->contentsRect().marginsRemoved(edit()->textMargins());
        const int x = area.left() + 2 + fm.horizontalAdvance(text.left(offset));
        const QRect r(x, area.top() + (area.height() - fm.height()) / 2, fm.horizontalAdvance(text.at(offset)),
                      fm.height());
        // Accessibility clients expect screen coordinates, not the widget's own.
        return QRect(edit()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = edit()->mapFromGlobal(point);
        // -1 tells the reader that the point lies outside the box.
        return edit()->rect().contains(local) ? edit()->cursorPositionAt(local) : -1;
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The end goes first and the start last, so the start stays in view when both do not fit.
        // The cursor is left at startIndex.
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }
    // Reports the whole text as one run without attributes, whatever the offset.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        Q_UNUSED(offset);
        return QString();
    }
};

// Returning nullptr leaves the object to Qt's other factories and defaults. The string must equal
// the class name in the meta-object, so renaming LockedLineEdit means changing it here as well.
QAccessibleInterface *lockedTextFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("LockedLineEdit") && object && object->isWidgetType())
        return new LockedTextAccessible(static_cast<QLineEdit *>(object));
    return nullptr;
}

}  // namespace

LockedLineEdit::LockedLineEdit(QWidget *parent) : QLineEdit(parent)
{
    // The static's initializer runs once, so further boxes do not install the factory again.
    static const bool registered = [] {
        QAccessible::installFactory(lockedTextFactory);
        return true;
    }();
    Q_UNUSED(registered);
    setReadOnly(true);
}
