// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's widgets and menus, laid out at their designed places.
// Each widget's objectName is its control name (cmdStart, trvFiles, …), so
// tests find it with findChild; this struct only builds, it decides nothing.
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

#include <QString>

// "Projekt&stand von Version 005", or without a version "Projekt&stand von Version...".
QString projectStateCaption(const QString &versionText);

struct MainWindowUi {
    void setupLayout(QMainWindow *window);
    void setupMenus(QMainWindow *window);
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

    QMenu *programMenu = nullptr;
    QAction *exitAction = nullptr;
    QMenu *filesMenu = nullptr;
    QMenu *selectMenu = nullptr;
    QAction *selectAllAction = nullptr;
    QAction *selectNoneAction = nullptr;
    QAction *selectChangedAction = nullptr;
    QAction *selectBySizeAction = nullptr;
    QAction *selectByNameAction = nullptr;
    QAction *expandAllAction = nullptr;
    QAction *collapseAllAction = nullptr;
    QAction *searchVersionsAction = nullptr;
    QAction *deletedFilesAction = nullptr;
    QMenu *filePopup = nullptr;
    QAction *openFileAction = nullptr;
    QAction *fileDetailsAction = nullptr;
    QAction *compareFileAction = nullptr;
    QAction *restoreFileAction = nullptr;
    QAction *fileHistoryAction = nullptr;
    QAction *fileCheckParentsAction = nullptr;
    QAction *selectOnlyAction = nullptr;
    QMenu *folderPopup = nullptr;
    QAction *folderCheckParentsAction = nullptr;
    QAction *checkChildrenAction = nullptr;
    QAction *uncheckChildrenAction = nullptr;
    QAction *restoreFolderAction = nullptr;
    QMenu *versionPopup = nullptr;
    QAction *openVersionAction = nullptr;
    QAction *versionDetailsAction = nullptr;
    QAction *compareVersionAction = nullptr;
    QAction *versionDeletedFilesAction = nullptr;
    QAction *completeVersionAction = nullptr;     // for a version whose run died
    QAction *compareWithProjectAction = nullptr;  // mnuVersionCompareProject
    QAction *compareWithVersionAction = nullptr;  // mnuVersionCompareOther
    QAction *projectStateAction = nullptr;        // mnuVersionState, its caption names the selected version
    QMenu *helpMenu = nullptr;
    QAction *aboutAction = nullptr;
};
