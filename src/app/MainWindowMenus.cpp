// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menus: the table of its menus and their entries, the
// wiring of each entry to its handler, the rules that enable them, the
// popups of the file tree and the version list, and the small commands that
// tick nodes of the tree.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "app/MenuTable.h"

#include <QAction>
#include <QMenu>
#include <QTreeView>

const MenuTable &MainWindow::menuTable()
{
    using K = MenuEntryKind;
    using E = Enabling;
    using S = ShortcutScope;
    using MW = MainWindow;
    static const MenuTable table{
        {
            {"mnuProgram", QStringLiteral("Dat&ei"), MenuPlace::Bar},  // Alt+D is the tab "&Dateien"
            {"mnuFiles", QStringLiteral("Da&teien"), MenuPlace::Bar},
            {"mnuFilesSelect", QStringLiteral("Selektieren"), MenuPlace::Submenu},
            {"mnuHelp", QStringLiteral("&?"), MenuPlace::Bar},
            {"mnuFile", QStringLiteral("Fil&e"), MenuPlace::Popup},
            {"mnuFolder", QStringLiteral("&Folder"), MenuPlace::Popup},
            {"mnuVersion", QStringLiteral("Version"), MenuPlace::Popup},
        },
        {
            {.menu = "mnuProgram",
             .name = "mnuProgramExit",
             .text = QStringLiteral("&Beenden"),
             .shortcut = QKeySequence(Qt::CTRL | Qt::Key_Q),
             .handler = &MW::exitProgram},

            // The search and the deleted files read the repository only and
            // work from the start; the rest works on the tree.
            {.menu = "mnuFiles", .kind = K::Submenu, .name = "mnuFilesSelect", .enabling = E::TreeReady},
            {.menu = "mnuFiles", .kind = K::Separator, .name = "mnuFilesBreak1"},
            {.menu = "mnuFiles",
             .name = "mnuFilesExpandAll",
             .text = QStringLiteral("Alle e&xpandieren"),
             .enabling = E::TreeReady,
             .handler = &MW::expandTree},
            {.menu = "mnuFiles",
             .name = "mnuFilesCollapseAll",
             .text = QStringLiteral("Alle &schliessen"),
             .enabling = E::TreeReady,
             .handler = &MW::collapseTree},
            {.menu = "mnuFiles", .kind = K::Separator, .name = "mnuFilesBreak2"},
            {.menu = "mnuFiles",
             .name = "mnuFilesSearch",
             .text = QStringLiteral("In &Versionen suchen..."),
             .shortcut = QKeySequence(Qt::CTRL | Qt::Key_F),
             .handler = &MW::searchInVersions},
            {.menu = "mnuFiles",
             .name = "mnuFilesDeleted",
             .text = QStringLiteral("&Gelöschte Dateien..."),
             .handler = &MW::showDeletedFiles},

            {.menu = "mnuFilesSelect",
             .name = "mnuFilesSelectAll",
             .text = QStringLiteral("&Alle"),
             .shortcut = QKeySequence(Qt::CTRL | Qt::Key_A),
             .enabling = E::TreeReady,
             .handler = &MW::selectAllFiles},
            {.menu = "mnuFilesSelect",
             .name = "mnuFilesSelectNone",
             .text = QStringLiteral("&Keine"),
             .shortcut = QKeySequence(Qt::CTRL | Qt::Key_N),
             .enabling = E::TreeReady,
             .handler = &MW::selectNoFiles},
            {.menu = "mnuFilesSelect", .kind = K::Separator, .name = "mnuFilesSelectBreak1"},
            {.menu = "mnuFilesSelect",
             .name = "mnuFilesSelectChangedDate",
             .text = QStringLiteral("Nur bei geändertem &Datum"),
             .shortcut = QKeySequence(Qt::CTRL | Qt::Key_D),
             .enabling = E::TreeReady,
             .handler = &MW::selectChangedDate},
            {.menu = "mnuFilesSelect", .kind = K::Separator, .name = "mnuFilesSelectBreak2"},
            {.menu = "mnuFilesSelect",
             .name = "mnuFilesCheckBySize",
             .text = QStringLiteral("Nach &Größe..."),
             .enabling = E::TreeReady,
             .handler = &MW::checkBySize},
            {.menu = "mnuFilesSelect",
             .name = "mnuFilesCheckByName",
             .text = QStringLiteral("Nach &Name..."),
             .enabling = E::TreeReady,
             .handler = &MW::checkByName},

            {.menu = "mnuHelp",
             .name = "mnuHelpAbout",
             .text = QStringLiteral("Über..."),
             .shortcut = QKeySequence(Qt::Key_F1),
             .handler = &MW::showAbout},

            {.menu = "mnuFile",
             .name = "mnuFileOpen",
             .text = QStringLiteral("Ö&ffnen"),
             .shortcut = QKeySequence(Qt::CTRL | Qt::Key_O),
             .handler = &MW::openSelectedFile,
             .scope = S::FileTree},
            {.menu = "mnuFile", .kind = K::Separator, .name = "mnuFileBreak"},
            {.menu = "mnuFile",
             .name = "mnuFileDetails",
             .text = QStringLiteral("&Eigenschaften"),
             .handler = &MW::showFileDetails},
            {.menu = "mnuFile",
             .name = "mnuFileCompare",
             .text = QStringLiteral("&Vergleich zum Vorgänger"),
             .handler = &MW::compareSelectedFile},
            {.menu = "mnuFile",
             .name = "mnuFileRestore",
             .text = QStringLiteral("Aus Version &wiederherstellen..."),
             .handler = &MW::restoreFromVersion},
            {.menu = "mnuFile",
             .name = "mnuFileHistory",
             .text = QStringLiteral("Versionen &dieser Datei..."),
             .shortcut = QKeySequence(Qt::CTRL | Qt::Key_H),
             .handler = &MW::showFileHistory,
             .scope = S::FileTree},
            {.menu = "mnuFile", .kind = K::Separator, .name = "mnuFileBreak2"},
            {.menu = "mnuFile",
             .name = "mnuFileCheckAllParents",
             .text = QStringLiteral("Alle Ü&berelemente selektieren"),
             .handler = &MW::checkParentsOfSelectedNode},
            {.menu = "mnuFile",
             .name = "mnuFileSelectUnique",
             .text = QStringLiteral("&Als Einzige auzwählen"),
             .handler = &MW::selectOnlySelectedNode},

            {.menu = "mnuFolder",
             .name = "mnuFolderCheckAllParents",
             .text = QStringLiteral("Alle Ü&berelemente selektieren"),
             .handler = &MW::checkParentsOfSelectedNode},
            {.menu = "mnuFolder", .kind = K::Separator, .name = "mnuFolderBreak1"},
            {.menu = "mnuFolder",
             .name = "mnuFolderSelectChildrenAll",
             .text = QStringLiteral("Alle Unterelemente &selektieren"),
             .handler = &MW::checkChildrenOfSelectedNode},
            {.menu = "mnuFolder",
             .name = "mnuFolderSelectChildrenNone",
             .text = QStringLiteral("Alle Unterelemente &deselektieren"),
             .handler = &MW::uncheckChildrenOfSelectedNode},
            {.menu = "mnuFolder", .kind = K::Separator, .name = "mnuFolderBreak2"},
            {.menu = "mnuFolder",
             .name = "mnuFolderRestore",
             .text = QStringLiteral("Aus Version &wiederherstellen..."),
             .handler = &MW::restoreFromVersion},

            {.menu = "mnuVersion",
             .name = "mnuVersionOpen",
             .text = QStringLiteral("Ö&ffnen"),
             .handler = &MW::openSelectedVersion},
            {.menu = "mnuVersion", .kind = K::Separator, .name = "mnuVersionBreak"},
            {.menu = "mnuVersion",
             .name = "mnuVersionDetails",
             .text = QStringLiteral("&Eigenschaften"),
             .handler = &MW::showVersionDetails},
            {.menu = "mnuVersion",
             .name = "mnuVersionCompare",
             .text = QStringLiteral("&Vergleich zum Vorgänger"),
             .handler = &MW::compareVersionWithPrevious},
            {.menu = "mnuVersion",
             .name = "mnuVersionCompareProject",
             .text = QStringLiteral("Vergleich mit dem P&rojekt"),
             .handler = &MW::compareVersionWithProject},
            {.menu = "mnuVersion",
             .name = "mnuVersionCompareOther",
             .text = QStringLiteral("Vergleich &mit Version..."),
             .handler = &MW::compareVersionWithOther},
            {.menu = "mnuVersion", .kind = K::Separator, .name = "mnuVersionBreak2"},
            // Its text names the selected version (showSelectedVersionInMenu).
            {.menu = "mnuVersion",
             .name = "mnuVersionState",
             .text = projectStateCaption(QString()),
             .handler = &MW::showProjectState},
            {.menu = "mnuVersion", .kind = K::Separator, .name = "mnuVersionBreak3"},
            {.menu = "mnuVersion",
             .name = "mnuVersionDeleted",
             .text = QStringLiteral("&Gelöschte Dateien..."),
             .handler = &MW::showDeletedFiles},
            {.menu = "mnuVersion",
             .name = "mnuVersionComplete",
             .text = QStringLiteral("Versio&n vervollständigen"),
             .enabling = E::CompletableVersion,
             .handler = &MW::completeSelectedVersion},
            {.menu = "mnuVersion",
             .name = "mnuVersionVerify",
             .text = QStringLiteral("Version &prüfen"),
             .handler = &MW::verifySelectedVersion},
        },
    };
    return table;
}

void MainWindow::connectMenus()
{
    for (const MenuEntry &entry : menuTable().entries) {
        Q_ASSERT(entry.kind != MenuEntryKind::Command || entry.handler);
        if (entry.kind == MenuEntryKind::Command)
            connect(m_ui.action(entry.name), &QAction::triggered, this,
                    [this, handler = entry.handler] { (this->*handler)(); });
    }
}

void MainWindow::setEnabledByRule(Enabling rule, bool enabled)
{
    for (const MenuEntry &entry : menuTable().entries) {
        if (entry.enabling != rule)
            continue;
        if (entry.kind == MenuEntryKind::Submenu)
            m_ui.menu(entry.name)->menuAction()->setEnabled(enabled);
        else if (entry.kind == MenuEntryKind::Command)
            m_ui.action(entry.name)->setEnabled(enabled);
    }
}

void MainWindow::setTreeCommandsEnabled(bool enabled)
{
    setEnabledByRule(Enabling::TreeReady, enabled);
}

void MainWindow::popupTreeMenu(const QPoint &globalPos)
{
    const int selected = selectedNode();
    // No tree commands while the tree is still being read, or the project for
    // the changed-date selection (a copy takes no input at all).
    if (selected < 0 || m_phase == Phase::Building || m_phase == Phase::Selecting)
        return;
    m_ui.menu(m_tree.childCount(selected) > 0 ? "mnuFolder" : "mnuFile")->popup(globalPos);
}

void MainWindow::showSelectedVersionInMenu()
{
    const int selected = m_versions.selected();
    m_ui.action("mnuVersionState")
        ->setText(projectStateCaption(selected >= 0 && selected < m_versions.count() ? m_versions.item(selected).text
                                                                                     : QString()));
}

void MainWindow::popupVersionMenu(const QPoint &globalPos)
{
    // Only a version whose run is over can be completed, and not while this window copies.
    const int selected = m_versions.selected();
    setEnabledByRule(Enabling::CompletableVersion, selected >= 0 && m_versions.item(selected).incomplete
                                                       && !m_versions.item(selected).live && !busy());
    m_ui.menu("mnuVersion")->popup(globalPos);
}

void MainWindow::exitProgram()
{
    endApplication(true);
}

void MainWindow::expandTree()
{
    m_ui.fileView->expandAll();
}

void MainWindow::collapseTree()
{
    m_ui.fileView->collapseAll();
}

void MainWindow::selectAllFiles()
{
    setAllChecked(m_tree, true);
    afterBulkTicks();
}

void MainWindow::selectNoFiles()
{
    setAllChecked(m_tree, false);
    afterBulkTicks();
}

void MainWindow::checkParentsOfSelectedNode()
{
    checkParentsOfSelected(m_tree, selectedNode());
    afterBulkTicks();
}

void MainWindow::selectOnlySelectedNode()
{
    checkOnlySelected(m_tree, selectedNode());
    afterBulkTicks();
}

void MainWindow::checkChildrenOfSelectedNode()
{
    setChildrenOfSelectedChecked(true);
}

void MainWindow::uncheckChildrenOfSelectedNode()
{
    setChildrenOfSelectedChecked(false);
}

void MainWindow::setChildrenOfSelectedChecked(bool checked)
{
    setCursor(Qt::WaitCursor);
    checkChildrenOfSelected(m_tree, selectedNode(), checked);
    unsetCursor();
    afterBulkTicks();
}
