// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard's way to what the mouse reaches in the main window: the
// popup of the file tree and of the version list by the context-menu key or
// Shift+F10, Enter on a file or a version, and a tab chosen by its access
// key handing the focus to the page's main control.
#include <QObject>
#include <QPoint>
#include <QVector>

#include <functional>

class QAbstractItemView;
class QTabWidget;
class QWidget;

class KeyboardAccess : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(const QPoint &globalPos)> treePopup;
        std::function<void(const QPoint &globalPos)> versionPopup;
        // Enter on the view: true when it was taken (a file opened), false to
        // let it press the default button as everywhere else.
        std::function<bool()> treeEnter;
        std::function<bool()> versionEnter;
    };

    // focusTargets[i]: the controls of tab i that may take the focus when the
    // tab is chosen by its access key, the first enabled one wins.
    KeyboardAccess(QTabWidget *tabs, QAbstractItemView *fileView, QAbstractItemView *versionView,
                   QVector<QVector<QWidget *>> focusTargets, Handlers handlers, QObject *parent);

    // Where a popup for the view's selected item opens, in screen coordinates:
    // below the item, or at the top of the view when no item is shown.
    static QPoint popupPosition(QAbstractItemView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusCurrentPage();

    // A sibling below the same window: both go in the window's one sweep of
    // its children, so a focus change still queued never finds it gone.
    QTabWidget *m_tabs;
    // The watched objects, for comparison only: events still arrive while
    // they are being destroyed, when they may no longer be looked at as views.
    const QObject *m_tabBar;
    const QObject *m_fileView;
    const QObject *m_versionView;
    QVector<QVector<QWidget *>> m_focusTargets;
    Handlers m_handlers;
};
