// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/KeyboardAccess.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

KeyboardAccess::KeyboardAccess(QTabWidget *tabs, QAbstractItemView *fileView, QAbstractItemView *versionView,
                               QVector<QVector<QWidget *>> focusTargets, Handlers handlers, QObject *parent)
    : QObject(parent), m_tabs(tabs), m_tabBar(tabs->tabBar()), m_fileView(fileView), m_versionView(versionView),
      m_focusTargets(std::move(focusTargets)), m_handlers(std::move(handlers))
{
    fileView->installEventFilter(this);
    versionView->installEventFilter(this);
    tabs->tabBar()->installEventFilter(this);
}

QPoint KeyboardAccess::popupPosition(QAbstractItemView *view)
{
    QModelIndex index = view->currentIndex();
    // A selected item wins over the current one, since the two can differ.
    if (const QModelIndexList selected = view->selectionModel()->selectedIndexes(); !selected.isEmpty())
        index = selected.first();
    QWidget *viewport = view->viewport();
    QPoint local(4, 4);
    if (index.isValid()) {
        // Scrolling comes first because visualRect() depends on the scroll position.
        view->scrollTo(index);
        const QRect item = view->visualRect(index);
        // An item cut off at the lower edge still gets a point inside the viewport: bottom 310 in
        // a height of 300 gives y = 299.
        if (viewport->rect().intersects(item))
            local = QPoint(item.left() + 8, qMin(item.bottom(), viewport->height() - 1));
    }
    return viewport->mapToGlobal(local);
}

bool KeyboardAccess::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tabBar) {
        // A tab's access key: once the tab is shown, its main control takes the focus.
        if (event->type() == QEvent::Shortcut)
            QTimer::singleShot(0, this, &KeyboardAccess::focusCurrentPage);
        return false;
    }
    const bool tree = watched == m_fileView;
    if (!tree && watched != m_versionView)
        return false;
    if (event->type() != QEvent::ContextMenu && event->type() != QEvent::KeyPress)
        return false;
    auto *view = static_cast<QAbstractItemView *>(watched);
    const auto popup = [&] {
        const QPoint at = popupPosition(view);
        if (tree)
            m_handlers.treePopup(at);
        else
            m_handlers.versionPopup(at);
        return true;
    };
    if (event->type() == QEvent::ContextMenu) {
        // The platform sends one for the context-menu key; the mouse has its own handling.
        if (static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard)
            return popup();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the number pad carries KeypadModifier; unmasked, it would fail the NoModifier test
    // below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Menu && mods == Qt::NoModifier)
        || (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier))
        return popup();
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier)
        return tree ? m_handlers.treeEnter() : m_handlers.versionEnter();
    return false;
}

void KeyboardAccess::focusCurrentPage()
{
    const int page = m_tabs->currentIndex();
    // Without tabs the index is -1, and a tab may have no list of targets.
    if (page < 0 || page >= m_focusTargets.size())
        return;
    for (QWidget *w : m_focusTargets[page]) {
        // Order in the list is priority; null entries are skipped.
        if (w && w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus) {
            w->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}
