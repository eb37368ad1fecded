#include "app/MainWindowUi.h"

#include "app/FileTreeModel.h"
#include "app/VersionListModel.h"
#include "ui/DialogLayout.h"
#include "ui/Widgets.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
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

// A separator on a tab page, whose places count the tab strip in.
void hline(QWidget *parent, const char *name, int x1, int x2, int y, int offsetY)
{
    QFrame *line = makeLine(parent, QLatin1String(name), x1, x2, y);
    line->move(line->x(), line->y() - offsetY);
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
    auto *central = new QWidget(window);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setFixedSize(px(5016), px(4800));
    window->setCentralWidget(central);

    tabs = new QTabWidget(central);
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
    const int off = tabs->tabBar()->sizeHint().height() + 2;
    auto place = [off](QWidget *w, int x, int y, int width, int height) {
        int w_px = px(width);
        // A one-line caption keeps its whole text where the font runs wider than designed.
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && l->alignment() & Qt::AlignLeft)
            w_px = qMax(w_px, l->sizeHint().width());
        w->setGeometry(px(x), qMax(0, px(y) - off), w_px, px(height));
    };

    // Tab 0 "&Projekt".
    QWidget *p = pages[0];
    place(label(p, "Label3", QStringLiteral("Quell-Pfad:")), 120, 600, 1332, 252);
    sourcePathEdit = lockedBox(p, "txtPathSource");
    place(sourcePathEdit, 1560, 600, 3132, 288);
    QLabel *label7 = label(p, "Label7", QStringLiteral("Relativer Revision-Pfad:"));
    label7->setWordWrap(true);
    label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label7, 120, 960, 1332, 492);
    revisionNameEdit = lockedBox(p, "txtPathRevision");
    place(revisionNameEdit, 1560, 960, 3132, 288);
    hline(p, "Line2", 120, 4680, 1560, off);
    QLabel *picture1 = label(p, "Picture1", QString());
    picture1->setPixmap(versionIcon(QStringLiteral("person")).pixmap(16, 16));
    place(picture1, 120, 1800, 192, 192);
    place(label(p, "Label1", QStringLiteral("Benutzer:")), 480, 1800, 972, 252);
    userEdit = lockedBox(p, "txtUser");
    place(userEdit, 2040, 1800, 2652, 288);
    QLabel *picture2 = label(p, "Picture2", QString());
    picture2->setPixmap(versionIcon(QStringLiteral("version")).pixmap(16, 16));
    place(picture2, 120, 2160, 192, 192);
    nextVersionLabel = label(p, "lblNextVersion", QStringLiteral("Nächste Version:"));
    place(nextVersionLabel, 480, 2160, 1332, 252);
    nextVersionEdit = lockedBox(p, "txtNextVersion");
    place(nextVersionEdit, 2040, 2160, 2652, 288);
    QLabel *label2 = label(p, "Label2", QStringLiteral("Kommentar (optional):"));
    label2->setWordWrap(true);
    label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label2, 480, 2520, 1332, 372);
    commentEdit = new QLineEdit(p);
    commentEdit->setObjectName(QStringLiteral("txtComment"));
    place(commentEdit, 2040, 2520, 2652, 288);
    hline(p, "Line1", 120, 4680, 3360, off);
    titleLabel = label(p, "lblTitle", QStringLiteral("Ablagor"));
    titleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont titleFont(QStringLiteral("Arial"), 12, QFont::Bold);
    titleLabel->setFont(titleFont);
    place(titleLabel, 3324, 3408, 1332, 252);
    versionLabel = label(p, "lblVersion", QStringLiteral("Version 1.01"));
    versionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(versionLabel, 2388, 3648, 2268, 252);

    // Tab 1 "&Dateien".
    p = pages[1];
    fileView = new FileTreeView(p);
    fileView->setObjectName(QStringLiteral("trvFiles"));
    place(fileView, 120, 360, 4572, 3372);
    sizeLabel = label(p, "lblSizeAll", QStringLiteral("Größe: 0 KB"));
    place(sizeLabel, 120, 3780, 2292, 252);
    statusLabel = label(p, "lblStatus", QStringLiteral("Status"));
    statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right-aligned over the whole row: the status texts run longer than their
    // designed place in this font, and the size total on the left is short.
    place(statusLabel, 120, 3780, 4560, 252);

    // Tab 2 "&Versionen".
    p = pages[2];
    versionView = new QTreeView(p);
    versionView->setObjectName(QStringLiteral("lstVersions"));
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

    // Tab 3 "&Optionen".
    p = pages[3];
    place(label(p, "Label5", QStringLiteral("Quell-root:")), 120, 600, 1332, 252);
    sourceRootEdit = new QLineEdit(p);
    sourceRootEdit->setObjectName(QStringLiteral("txtPathSourceRoot"));
    place(sourceRootEdit, 1560, 600, 3132, 288);
    place(label(p, "Label4", QStringLiteral("Revision-root:")), 120, 960, 1332, 252);
    revisionRootEdit = new QLineEdit(p);
    revisionRootEdit->setObjectName(QStringLiteral("txtPathRevisionRoot"));
    place(revisionRootEdit, 1560, 960, 3132, 288);
    hline(p, "Line3", 120, 4680, 1440, off);
    excludeUnderscoreBox =
        new WrappingCheckBox(QStringLiteral("Ordner, die mit Unterstrich anfangen, von der Revision ausschließen"), p);
    excludeUnderscoreBox->setObjectName(QStringLiteral("chkExcludeFolder"));
    place(excludeUnderscoreBox, 120, 1560, 4572, 492);

    QWidget::setTabOrder(startButton, cancelButton);
    QWidget::setTabOrder(cancelButton, tabs);
    QWidget::setTabOrder(tabs, commentEdit);
    QWidget::setTabOrder(commentEdit, sourcePathEdit);
    QWidget::setTabOrder(sourcePathEdit, fileView);
    QWidget::setTabOrder(fileView, userEdit);
    QWidget::setTabOrder(userEdit, nextVersionEdit);
    QWidget::setTabOrder(nextVersionEdit, revisionNameEdit);
    QWidget::setTabOrder(revisionNameEdit, sourceRootEdit);
    QWidget::setTabOrder(sourceRootEdit, revisionRootEdit);
    QWidget::setTabOrder(revisionRootEdit, versionView);
    QWidget::setTabOrder(versionView, excludeUnderscoreBox);

    startButton->setFocus();
}

void MainWindowUi::setupMenus(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    programMenu = submenu(window, "mnuProgram", QStringLiteral("&Datei"));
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
    filePopup->addSeparator()->setObjectName(QStringLiteral("mnuFileBreak2"));
    fileCheckParentsAction =
        action(filePopup, "mnuFileCheckAllParents", QStringLiteral("Alle Ü&berelemente selektieren"));
    selectOnlyAction = action(filePopup, "mnuFileSelectUnique", QStringLiteral("&Als Einzige auzwählen"));
    // Ctrl+O opens the selected file while the tree has the focus.
    openFileAction->setShortcutContext(Qt::WidgetShortcut);
    fileView->addAction(openFileAction);

    folderPopup = submenu(window, "mnuFolder", QStringLiteral("&Folder"));
    folderCheckParentsAction =
        action(folderPopup, "mnuFolderCheckAllParents", QStringLiteral("Alle Ü&berelemente selektieren"));
    folderPopup->addSeparator()->setObjectName(QStringLiteral("mnuFolderBreak1"));
    checkChildrenAction =
        action(folderPopup, "mnuFolderSelectChildrenAll", QStringLiteral("Alle Unterelemente &selektieren"));
    uncheckChildrenAction =
        action(folderPopup, "mnuFolderSelectChildrenNone", QStringLiteral("Alle Unterelemente &deselektieren"));
    folderPopup->addSeparator()->setObjectName(QStringLiteral("mnuFolderBreak2"));
    restoreFolderAction =
        action(folderPopup, "mnuFolderRestore", QStringLiteral("Aus Version &wiederherstellen..."));

    versionPopup = submenu(window, "mnuVersion", QStringLiteral("Version"));
    openVersionAction = action(versionPopup, "mnuVersionOpen", QStringLiteral("Ö&ffnen"));
    versionPopup->addSeparator()->setObjectName(QStringLiteral("mnuVersionBreak"));
    versionDetailsAction = action(versionPopup, "mnuVersionDetails", QStringLiteral("&Eigenschaften"));
    compareVersionAction = action(versionPopup, "mnuVersionCompare", QStringLiteral("&Vergleich zum Vorgänger"));
}
