// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's widgets and menus, laid out at their designed places.
// Each widget's objectName is its control name (cmdStart, trvFiles, …), so
// tests find it with findChild; this struct only builds, it decides nothing.
#include <QHash>
#include <QList>

class QAction;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QTreeView;
class QWidget;
class DesignedTabWidget;
class ElidingLabel;
class FileTreeView;
struct MenuTable;

#include <QString>

// "Projekt&stand von Version 005", or without a version "Projekt&stand von Version...".
QString projectStateCaption(const QString &versionText);

struct MainWindowUi {
    void setupLayout(QMainWindow *window);
    // The menus as the table says, with their shortcuts (no handler: the window connects them).
    void setupMenus(QMainWindow *window, const MenuTable &table);
    // The Optionen tab's controls that take the focus, top to bottom as made.
    QList<QWidget *> optionsControls() const;

    DesignedTabWidget *tabs = nullptr;    // tabMain
    QPushButton *startButton = nullptr;   // cmdStart
    QPushButton *cancelButton = nullptr;  // cmdCancel
    // tab "Projekt"
    QLineEdit *sourcePathEdit = nullptr;    // txtPathSource
    QLineEdit *revisionNameEdit = nullptr;  // txtPathRevision
    QLineEdit *userEdit = nullptr;          // txtUser
    QLabel *nextVersionLabel = nullptr;     // lblNextVersion
    QLineEdit *nextVersionEdit = nullptr;   // txtNextVersion
    QLineEdit *commentEdit = nullptr;       // txtComment
    QLabel *titleLabel = nullptr;           // lblTitle
    QLabel *versionLabel = nullptr;         // lblVersion
    // tab "Dateien"
    FileTreeView *fileView = nullptr;     // trvFiles
    ElidingLabel *sizeLabel = nullptr;    // lblSizeAll
    ElidingLabel *statusLabel = nullptr;  // lblStatus
    // tab "Versionen"
    QTreeView *versionView = nullptr;  // lstVersions
    // Over the list, instead of versions it could not read: why (hidden otherwise).
    QLabel *versionsUnreachableLabel = nullptr;  // lblVersionsUnreachable
    // tab "Optionen": each setting's control, named as its row of the
    // settings table says (see SettingsControls)
    QWidget *optionsPage = nullptr;
    QLabel *targetLabel = nullptr;  // lblTarget: what the revision root's file system can store

    // The menus and their commands, by objectName, as the menu table made them.
    QHash<QString, QMenu *> menus;
    QHash<QString, QAction *> actions;
    QMenu *menu(const char *name) const;
    QAction *action(const char *name) const;
};
