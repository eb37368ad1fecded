// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindowUi.h"

#include "app/FileTreeModel.h"
#include "app/VersionListModel.h"
#include "ui/DesignedTabWidget.h"
#include "ui/DialogLayout.h"
#include "ui/ElidingLabel.h"
#include "ui/Localization.h"
#include "ui/Widgets.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>

namespace {

// Layout sizes are given in twips; 15 twips make one logical pixel.
int px(int twips)
{
    return twipsToPixels(twips);
}

// A locked box of the main window keeps its border, unlike the dialogs' ones.
QLineEdit *lockedBox(QWidget *parent, const char *name)
{
    return makeLockedText(parent, QLatin1String(name), QPalette::Window, true);
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QAction *action(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut = {})
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

QMenu *submenu(QWidget *parent, const char *name, const QString &caption)
{
    auto *m = new QMenu(caption, parent);
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name));
    return m;
}

}  // namespace

void MainWindowUi::setupLayout(QMainWindow *window)
{
    window->setFont(designedFont());
    auto *central = new QWidget(window);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setFixedSize(px(5016), px(4800));
    window->setCentralWidget(central);

    tabs = new DesignedTabWidget(central);
    tabs->setObjectName(QStringLiteral("tabMain"));
    tabs->setGeometry(px(120), px(120), px(4812), px(4092));
    tabs->setUsesScrollButtons(false);
    tabs->setDocumentMode(false);

    startButton = new QPushButton(QStringLiteral("&Revisionieren"), central);
    startButton->setObjectName(QStringLiteral("cmdStart"));
    startButton->setGeometry(px(2160), px(4320), px(1332), px(372));
    startButton->setAutoDefault(true);
    startButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("&Schliessen"), central);
    cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    cancelButton->setGeometry(px(3600), px(4320), px(1332), px(372));
    cancelButton->setAutoDefault(true);

    const QStringList captions{QStringLiteral("&Projekt"), QStringLiteral("&Dateien"), QStringLiteral("&Versionen"),
                               QStringLiteral("&Optionen")};
    QWidget *pages[4];
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget;
        pages[i]->setObjectName(QStringLiteral("tabPage%1").arg(i));
        tabs->addTab(pages[i], captions[i]);
    }
    // Places are given relative to the tab control with its tab strip.
    DesignedTabWidget *tabControl = tabs;
    auto place = [tabControl](QWidget *w, int x, int y, int width, int height) {
        tabControl->place(w, QRect(px(x), px(y), px(width), px(height)));
    };
    auto hline = [tabControl](QWidget *page, const char *name, int x1, int x2, int y) {
        QFrame *line = makeLine(page, QLatin1String(name), x1, x2, y);
        tabControl->place(line, line->geometry());
    };
    // A caption names its text box for a screen reader.
    auto labelFor = [](QWidget *page, const char *name, const QString &text, QWidget *box) {
        QLabel *l = label(page, name, text);
        l->setBuddy(box);
        return l;
    };

    // Tab 0 "&Projekt".
    QWidget *p = pages[0];
    sourcePathEdit = lockedBox(p, "txtPathSource");
    place(labelFor(p, "Label3", QStringLiteral("Quell-Pfad:"), sourcePathEdit), 120, 600, 1332, 252);
    place(sourcePathEdit, 1560, 600, 3132, 288);
    revisionNameEdit = lockedBox(p, "txtPathRevision");
    QLabel *label7 = labelFor(p, "Label7", QStringLiteral("Relativer Revision-Pfad:"), revisionNameEdit);
    label7->setWordWrap(true);
    label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label7, 120, 960, 1332, 492);
    place(revisionNameEdit, 1560, 960, 3132, 288);
    hline(p, "Line2", 120, 4680, 1560);
    // The pictures are 16 pixels square, a little larger than their drawn boxes.
    QLabel *picture1 = label(p, "Picture1", QString());
    picture1->setPixmap(versionIcon(QStringLiteral("person")).pixmap(16, 16));
    place(picture1, 120, 1800, 240, 240);
    userEdit = lockedBox(p, "txtUser");
    place(labelFor(p, "Label1", QStringLiteral("Benutzer:"), userEdit), 480, 1800, 972, 252);
    place(userEdit, 2040, 1800, 2652, 288);
    QLabel *picture2 = label(p, "Picture2", QString());
    picture2->setPixmap(versionIcon(QStringLiteral("version")).pixmap(16, 16));
    place(picture2, 120, 2160, 240, 240);
    nextVersionEdit = lockedBox(p, "txtNextVersion");
    nextVersionLabel = labelFor(p, "lblNextVersion", QStringLiteral("Nächste Version:"), nextVersionEdit);
    place(nextVersionLabel, 480, 2160, 1332, 252);
    place(nextVersionEdit, 2040, 2160, 2652, 288);
    commentEdit = new AppendingLineEdit(p);
    commentEdit->setObjectName(QStringLiteral("txtComment"));
    QLabel *label2 = labelFor(p, "Label2", QStringLiteral("Kommentar (optional):"), commentEdit);
    label2->setWordWrap(true);
    label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label2, 480, 2520, 1332, 372);
    place(commentEdit, 2040, 2520, 2652, 288);
    hline(p, "Line1", 120, 4680, 3360);
    titleLabel = label(p, "lblTitle", QStringLiteral("Ablagor"));
    titleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont titleFont = designedFont(12);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    place(titleLabel, 3324, 3408, 1332, 252);
    versionLabel = label(p, "lblVersion", QStringLiteral("Version 1.01"));
    versionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(versionLabel, 2388, 3648, 2268, 252);

    // Tab 1 "&Dateien".
    p = pages[1];
    fileView = new FileTreeView(p);
    fileView->setObjectName(QStringLiteral("trvFiles"));
    // A screen reader names a tree by its tab, which it does not say by itself.
    fileView->setAccessibleName(QStringLiteral("Dateien"));
    place(fileView, 120, 360, 4572, 3372);
    // Both labels keep to their places, which overlap a little; a longer text is cut with "…".
    // The row is set in the narrow form font, in which the status texts fit their box whole.
    sizeLabel = new ElidingLabel(QStringLiteral("Größe: 0 KB"), p);
    sizeLabel->setObjectName(QStringLiteral("lblSizeAll"));
    sizeLabel->setFont(designedNarrowFont());
    place(sizeLabel, 120, 3780, 2292, 252);
    statusLabel = new ElidingLabel(QStringLiteral("Status"), p);
    statusLabel->setObjectName(QStringLiteral("lblStatus"));
    statusLabel->setFont(designedNarrowFont());
    statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(statusLabel, 2160, 3780, 2520, 252);

    // Tab 2 "&Versionen".
    p = pages[2];
    versionView = new QTreeView(p);
    versionView->setObjectName(QStringLiteral("lstVersions"));
    versionView->setAccessibleName(QStringLiteral("Versionen"));
    versionView->setRootIsDecorated(false);
    versionView->setUniformRowHeights(true);
    versionView->setItemsExpandable(false);
    versionView->setAllColumnsShowFocus(true);
    versionView->setSelectionMode(QAbstractItemView::SingleSelection);
    versionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    versionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    versionView->header()->setStretchLastSection(false);
    place(versionView, 120, 360, 4572, 3612);
    // The columns are sized once the window has given the list its model.
    versionsUnreachableLabel = new QLabel(versionView->viewport());
    versionsUnreachableLabel->setObjectName(QStringLiteral("lblVersionsUnreachable"));
    versionsUnreachableLabel->setWordWrap(true);
    versionsUnreachableLabel->setAlignment(Qt::AlignCenter);
    versionsUnreachableLabel->hide();

    // Tab 3 "&Optionen": the settings' controls, each named as its row of the
    // settings table; the window finds them by that name. Made top to bottom,
    // which is the order the Tab key takes.
    p = optionsPage = pages[3];
    auto *sourceRootEdit = new QLineEdit(p);
    sourceRootEdit->setObjectName(QStringLiteral("txtPathSourceRoot"));
    place(labelFor(p, "Label5", QStringLiteral("Quell-root:"), sourceRootEdit), 120, 600, 1332, 252);
    place(sourceRootEdit, 1560, 600, 3132, 288);
    auto *revisionRootEdit = new QLineEdit(p);
    revisionRootEdit->setObjectName(QStringLiteral("txtPathRevisionRoot"));
    place(labelFor(p, "Label4", QStringLiteral("Revision-root:"), revisionRootEdit), 120, 960, 1332, 252);
    place(revisionRootEdit, 1560, 960, 3132, 288);
    // What the revision root's file system can store, once a probe has found
    // it: one line of text that wraps over up to four rows. The line and the
    // check box below move down by the rows it takes.
    targetLabel = label(p, "lblTarget", QString());
    targetLabel->setWordWrap(true);
    targetLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    targetLabel->setFont(designedNarrowFont());
    place(targetLabel, 120, 1320, 4572, 780);
    hline(p, "Line3", 120, 4680, 2220);
    auto *excludeFolderBox =
        new WrappingCheckBox(QStringLiteral("Ordner, die mit Unterstrich anfangen, von der Revision ausschließen"), p);
    excludeFolderBox->setObjectName(QStringLiteral("chkExcludeFolder"));
    place(excludeFolderBox, 120, 2340, 4572, 492);
    auto *cloneBox = new WrappingCheckBox(
        QStringLiteral("Unveränderte Dateien aus der letzten Version übernehmen (spart Platz und Zeit)"), p);
    cloneBox->setObjectName(QStringLiteral("chkCloneUnchanged"));
    place(cloneBox, 120, 2880, 4572, 492);

    // The Tab key goes as the eye does: the tab strip, the current page top
    // to bottom and left to right (the other pages' controls are hidden and
    // skipped), then the two buttons below.
    const QList<QWidget *> order =
        QList<QWidget *>{tabs,        sourcePathEdit, revisionNameEdit, userEdit, nextVersionEdit,
                         commentEdit, fileView,       versionView}
        + optionsControls() + QList<QWidget *>{startButton, cancelButton};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    startButton->setFocus();
}

QList<QWidget *> MainWindowUi::optionsControls() const
{
    QList<QWidget *> controls;
    for (QWidget *child : optionsPage->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->focusPolicy() & Qt::TabFocus)
            controls << child;
    }
    return controls;
}

QString projectStateCaption(const QString &versionText)
{
    return versionText.isEmpty() ? QStringLiteral("Projekt&stand von Version...")
                                 : QStringLiteral("Projekt&stand von Version %1").arg(versionText);
}

void MainWindowUi::setupMenus(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    // Alt+D is the tab "&Dateien": two owners of one key would take turns at each press.
    programMenu = submenu(window, "mnuProgram", QStringLiteral("Dat&ei"));
    exitAction = action(programMenu, "mnuProgramExit", QStringLiteral("&Beenden"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    bar->addMenu(programMenu);

    filesMenu = submenu(window, "mnuFiles", QStringLiteral("Da&teien"));
    selectMenu = submenu(filesMenu, "mnuFilesSelect", QStringLiteral("Selektieren"));
    selectAllAction =
        action(selectMenu, "mnuFilesSelectAll", QStringLiteral("&Alle"), QKeySequence(Qt::CTRL | Qt::Key_A));
    selectNoneAction =
        action(selectMenu, "mnuFilesSelectNone", QStringLiteral("&Keine"), QKeySequence(Qt::CTRL | Qt::Key_N));
    selectMenu->addSeparator()->setObjectName(QStringLiteral("mnuFilesSelectBreak1"));
    selectChangedAction = action(selectMenu, "mnuFilesSelectChangedDate", QStringLiteral("Nur bei geändertem &Datum"),
                                 QKeySequence(Qt::CTRL | Qt::Key_D));
    selectMenu->addSeparator()->setObjectName(QStringLiteral("mnuFilesSelectBreak2"));
    selectBySizeAction = action(selectMenu, "mnuFilesCheckBySize", QStringLiteral("Nach &Größe..."));
    selectByNameAction = action(selectMenu, "mnuFilesCheckByName", QStringLiteral("Nach &Name..."));
    filesMenu->addMenu(selectMenu);
    filesMenu->addSeparator()->setObjectName(QStringLiteral("mnuFilesBreak1"));
    expandAllAction = action(filesMenu, "mnuFilesExpandAll", QStringLiteral("Alle e&xpandieren"));
    collapseAllAction = action(filesMenu, "mnuFilesCollapseAll", QStringLiteral("Alle &schliessen"));
    filesMenu->addSeparator()->setObjectName(QStringLiteral("mnuFilesBreak2"));
    searchVersionsAction = action(filesMenu, "mnuFilesSearch", QStringLiteral("In &Versionen suchen..."),
                                  QKeySequence(Qt::CTRL | Qt::Key_F));
    deletedFilesAction = action(filesMenu, "mnuFilesDeleted", QStringLiteral("&Gelöschte Dateien..."));
    bar->addMenu(filesMenu);

    helpMenu = submenu(window, "mnuHelp", QStringLiteral("&?"));
    aboutAction = action(helpMenu, "mnuHelpAbout", QStringLiteral("Über..."), QKeySequence(Qt::Key_F1));
    bar->addMenu(helpMenu);

    // Popup menus, not in the menu bar.
    filePopup = submenu(window, "mnuFile", QStringLiteral("Fil&e"));
    openFileAction = action(filePopup, "mnuFileOpen", QStringLiteral("Ö&ffnen"), QKeySequence(Qt::CTRL | Qt::Key_O));
    filePopup->addSeparator()->setObjectName(QStringLiteral("mnuFileBreak"));
    fileDetailsAction = action(filePopup, "mnuFileDetails", QStringLiteral("&Eigenschaften"));
    compareFileAction = action(filePopup, "mnuFileCompare", QStringLiteral("&Vergleich zum Vorgänger"));
    restoreFileAction = action(filePopup, "mnuFileRestore", QStringLiteral("Aus Version &wiederherstellen..."));
    fileHistoryAction = action(filePopup, "mnuFileHistory", QStringLiteral("Versionen &dieser Datei..."),
                               QKeySequence(Qt::CTRL | Qt::Key_H));
    filePopup->addSeparator()->setObjectName(QStringLiteral("mnuFileBreak2"));
    fileCheckParentsAction =
        action(filePopup, "mnuFileCheckAllParents", QStringLiteral("Alle Ü&berelemente selektieren"));
    selectOnlyAction = action(filePopup, "mnuFileSelectUnique", QStringLiteral("&Als Einzige auzwählen"));
    // Ctrl+O opens the selected file while the tree has the focus.
    openFileAction->setShortcutContext(Qt::WidgetShortcut);
    fileView->addAction(openFileAction);
    // Ctrl+H on a file node of the tree.
    fileHistoryAction->setShortcutContext(Qt::WidgetShortcut);
    fileView->addAction(fileHistoryAction);

    folderPopup = submenu(window, "mnuFolder", QStringLiteral("&Folder"));
    folderCheckParentsAction =
        action(folderPopup, "mnuFolderCheckAllParents", QStringLiteral("Alle Ü&berelemente selektieren"));
    folderPopup->addSeparator()->setObjectName(QStringLiteral("mnuFolderBreak1"));
    checkChildrenAction =
        action(folderPopup, "mnuFolderSelectChildrenAll", QStringLiteral("Alle Unterelemente &selektieren"));
    uncheckChildrenAction =
        action(folderPopup, "mnuFolderSelectChildrenNone", QStringLiteral("Alle Unterelemente &deselektieren"));
    folderPopup->addSeparator()->setObjectName(QStringLiteral("mnuFolderBreak2"));
    restoreFolderAction = action(folderPopup, "mnuFolderRestore", QStringLiteral("Aus Version &wiederherstellen..."));

    versionPopup = submenu(window, "mnuVersion", QStringLiteral("Version"));
    openVersionAction = action(versionPopup, "mnuVersionOpen", QStringLiteral("Ö&ffnen"));
    versionPopup->addSeparator()->setObjectName(QStringLiteral("mnuVersionBreak"));
    versionDetailsAction = action(versionPopup, "mnuVersionDetails", QStringLiteral("&Eigenschaften"));
    compareVersionAction = action(versionPopup, "mnuVersionCompare", QStringLiteral("&Vergleich zum Vorgänger"));
    compareWithProjectAction =
        action(versionPopup, "mnuVersionCompareProject", QStringLiteral("Vergleich mit dem &Projekt"));
    compareWithVersionAction =
        action(versionPopup, "mnuVersionCompareOther", QStringLiteral("Vergleich &mit Version..."));
    versionPopup->addSeparator()->setObjectName(QStringLiteral("mnuVersionBreak2"));
    projectStateAction = action(versionPopup, "mnuVersionState", projectStateCaption(QString()));
    versionPopup->addSeparator()->setObjectName(QStringLiteral("mnuVersionBreak3"));
    versionDeletedFilesAction = action(versionPopup, "mnuVersionDeleted", QStringLiteral("&Gelöschte Dateien..."));
    completeVersionAction = action(versionPopup, "mnuVersionComplete", QStringLiteral("Versio&n vervollständigen"));

    // The window keeps its drawn size: the menu bar above the client area, nothing to resize.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->layout()->activate();
}
