/*
 * Runs the main window: it builds widgets and menus in code, loads and saves the settings, and
 * drives a backup run from the start button to the final report. The widgets hold the project's
 * inputs, which context() gathers for the repository functions. Opening the files tab builds the
 * tree on the GUI thread; a run makes sure that tree exists, reserves a version folder, copies the
 * ticked items and lists the versions again. Since events are processed during both long jobs,
 * m_building, m_running and gApplicationEnded decide what a handler may still do. gDidRevisionize
 * limits a session to one version.
 */
#include "app/frmMain.h"

#include "app/FileTreeModel.h"
#include "app/VersionListModel.h"
#include "app/messageBox.h"
#include "app/defaultPaths.h"
#include "app/widgets.h"
#include "dialogs/dialogLayout.h"
#include "foundation/FileSystem.h"
#include "foundation/modMisc.h"
#include "foundation/modWindowsLogin.h"
#include "repository/modAblagor.h"
#include "repository/modCreateNestedFolders.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <exception>

namespace {

// Layout sizes are given in twips; 15 twips make one logical pixel.
int px(int twips)
{
    return twipsToPixels(twips);
}

// These names are stored in the INI file. With another spelling loadSettings() would not find a
// user's saved values and would fall back to the defaults.
const QString kSettingsGroup = QStringLiteral("settings");
const QString kKeyRevisionRoot = QStringLiteral("pathRevisionRoot");
const QString kKeySourceRoot = QStringLiteral("pathSourceRoot");
const QString kKeyExcludeFolder = QStringLiteral("excludeFolder");
const QString kDesignedTitle = QStringLiteral("Ablagor");

// Replaces a leading tilde only when it stands alone or is followed by a slash. With the home
// folder /home/a, "~/x" becomes "/home/a/x", as mid(1) keeps the slash, while "~b/x" is returned
// unchanged.
QString expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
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
    // The menu and the action that represents it share one name, so a search by name has to state
    // which type it wants.
    m->menuAction()->setObjectName(QLatin1String(name));
    return m;
}

}  // namespace

// The order of the steps is fixed: buildMenus() adds an action to trvFiles, which buildLayout()
// creates; setFilesMenuEnabled() needs the menu actions; and the title is made from the source
// path that loadSettings() fills in. The tree is not built here but when the files tab is first
// opened.
frmMain::frmMain(const QString &commandLine, QWidget *parent) : QMainWindow(parent), m_commandLine(commandLine)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowIcon(versionIcon(QStringLiteral("version")));
    buildLayout();
    buildMenus();

    // Load handling.
    setFilesMenuEnabled(false);
    loadSettings();
    setWindowTitle(titleFor(txtPathSource->text()));
}

// The body runs before the member objects are destroyed, so a model can still detach itself from
// its list, as ~VersionListModel() does. Neither model has a Qt parent, so nothing else would
// delete them; the widgets are left to their parents.
frmMain::~frmMain()
{
    // The models listen to members that die with this window.
    delete m_treeModel;
    m_treeModel = nullptr;
    delete m_versionModel;
    m_versionModel = nullptr;
}

QString frmMain::defaultRevisionRoot()
{
    return expandHome(QString::fromUtf8(kDefaultRevisionRoot));
}
QString frmMain::defaultSourceRoot()
{
    return expandHome(QString::fromUtf8(kDefaultSourceRoot));
}
QString frmMain::defaultSourcePath()
{
    return expandHome(QString::fromUtf8(kDefaultSourcePath));
}

// A relative XDG_CONFIG_HOME is treated like an unset one, so the file's place does not depend on
// the current folder. With the variable set to /tmp/c the result is /tmp/c/backup.ini, otherwise
// it is .config/backup.ini in the home folder.
QString frmMain::settingsFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/backup.ini");
}

QString frmMain::titleFor(const QString &projectPath)
{
    QString name = capitalizeFirst(displayText(getFolderName(projectPath)));
    // Underscores become blanks in the title only; the path that was passed in stays as it is.
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return name + QStringLiteral(" - ") + kDesignedTitle;
}

// Creates the widgets at fixed places given in twips. They belong to their Qt parents, while the
// two models are created without a parent and are deleted in the destructor. The views and models
// have to exist before the connections that use them.
void frmMain::buildLayout()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    // The places below count on this size: 5016 by 4800 twips are 334 by 320 pixels. No Qt layout
    // manages the widgets, so they would not follow a larger area.
    central->setFixedSize(px(5016), px(4800));
    setCentralWidget(central);

    tabMain = new QTabWidget(central);
    tabMain->setObjectName(QStringLiteral("tabMain"));
    tabMain->setGeometry(px(120), px(120), px(4812), px(4092));
    tabMain->setUsesScrollButtons(false);
    tabMain->setDocumentMode(false);

    cmdStart = new QPushButton(QStringLiteral("&Revisionieren"), central);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStart->setGeometry(px(2160), px(4320), px(1332), px(372));
    cmdStart->setAutoDefault(true);
    cmdStart->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Schliessen"), central);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(px(3600), px(4320), px(1332), px(372));
    cmdCancel->setAutoDefault(true);

    const QStringList captions{QStringLiteral("&Projekt"), QStringLiteral("&Dateien"), QStringLiteral("&Versionen"),
                               QStringLiteral("&Optionen")};
    QWidget *pages[4];
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget;
        pages[i]->setObjectName(QStringLiteral("tabPage%1").arg(i));
        tabMain->addTab(pages[i], captions[i]);
    }
    // Places are given relative to the tab control with its tab strip.
    const int off = tabMain->tabBar()->sizeHint().height() + 2;
    // Turns a place on the tab control into one on the page. With a tab strip 28 pixels high, off
    // is 30: y = 600 twips is 40 pixels and ends at 10, while y = 360 twips is 24 pixels, would
    // give -6 and is held at 0.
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
    txtPathSource = lockedBox(p, "txtPathSource");
    place(txtPathSource, 1560, 600, 3132, 288);
    txtPathSource->installEventFilter(this);
    QLabel *label7 = label(p, "Label7", QStringLiteral("Relativer Revision-Pfad:"));
    // Wrapping and alignment are set before place(), which reads both: a wrapped label keeps the
    // given width, while a left-aligned one-line caption may be widened.
    label7->setWordWrap(true);
    label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label7, 120, 960, 1332, 492);
    txtPathRevision = lockedBox(p, "txtPathRevision");
    place(txtPathRevision, 1560, 960, 3132, 288);
    hline(p, "Line2", 120, 4680, 1560, off);
    QLabel *picture1 = label(p, "Picture1", QString());
    // The picture is set before place() measures the label. 192 twips are just under 13 pixels, so
    // a picture 16 pixels wide widens the label instead of being cut off.
    picture1->setPixmap(versionIcon(QStringLiteral("person")).pixmap(16, 16));
    place(picture1, 120, 1800, 192, 192);
    place(label(p, "Label1", QStringLiteral("Benutzer:")), 480, 1800, 972, 252);
    txtUser = lockedBox(p, "txtUser");
    place(txtUser, 2040, 1800, 2652, 288);
    QLabel *picture2 = label(p, "Picture2", QString());
    picture2->setPixmap(versionIcon(QStringLiteral("version")).pixmap(16, 16));
    place(picture2, 120, 2160, 192, 192);
    lblNextVersion = label(p, "lblNextVersion", QStringLiteral("Nächste Version:"));
    place(lblNextVersion, 480, 2160, 1332, 252);
    txtNextVersion = lockedBox(p, "txtNextVersion");
    place(txtNextVersion, 2040, 2160, 2652, 288);
    QLabel *label2 = label(p, "Label2", QStringLiteral("Kommentar (optional):"));
    label2->setWordWrap(true);
    label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label2, 480, 2520, 1332, 372);
    txtComment = new QLineEdit(p);
    txtComment->setObjectName(QStringLiteral("txtComment"));
    place(txtComment, 2040, 2520, 2652, 288);
    hline(p, "Line1", 120, 4680, 3360, off);
    lblTitle = label(p, "lblTitle", QStringLiteral("Ablagor"));
    lblTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont titleFont(QStringLiteral("Arial"), 12, QFont::Bold);
    lblTitle->setFont(titleFont);
    place(lblTitle, 3324, 3408, 1332, 252);
    lblVersion = label(p, "lblVersion", QStringLiteral("Version 1.01"));
    lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(lblVersion, 2388, 3648, 2268, 252);

    // Tab 1 "&Dateien".
    p = pages[1];
    trvFiles = new FileTreeView(p);
    trvFiles->setObjectName(QStringLiteral("trvFiles"));
    place(trvFiles, 120, 360, 4572, 3372);
    m_treeModel = new FileTreeModel(m_tree);
    m_treeModel->attachView(trvFiles);
    // The filter sits on the viewport because that is the widget of a scroll area which receives
    // the mouse events.
    trvFiles->viewport()->installEventFilter(this);
    lblSizeAll = label(p, "lblSizeAll", QStringLiteral("Größe: 0 KB"));
    place(lblSizeAll, 120, 3780, 2292, 252);
    lblStatus = label(p, "lblStatus", QStringLiteral("Status"));
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right-aligned over the whole row: the status texts run longer than their
    // designed place in this font, and the size total on the left is short.
    place(lblStatus, 120, 3780, 4560, 252);
    connect(m_treeModel, &FileTreeModel::nodeCheckedByUser, this, &frmMain::nodeCheck);

    // Tab 2 "&Versionen".
    p = pages[2];
    lstVersions = new QTreeView(p);
    lstVersions->setObjectName(QStringLiteral("lstVersions"));
    lstVersions->setRootIsDecorated(false);
    lstVersions->setUniformRowHeights(true);
    lstVersions->setItemsExpandable(false);
    lstVersions->setAllColumnsShowFocus(true);
    lstVersions->setSelectionMode(QAbstractItemView::SingleSelection);
    lstVersions->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstVersions->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lstVersions->header()->setStretchLastSection(false);
    place(lstVersions, 120, 360, 4572, 3612);
    m_versionModel = new VersionListModel(m_versions);
    lstVersions->setModel(m_versionModel);
    for (int c = 0; c < m_versionModel->columnCount(); ++c)
        lstVersions->setColumnWidth(c, VersionListModel::columnWidth(c));
    // The number column must show its icon and a three-digit number whole, the
    // date column its date; the list still scrolls sideways for the rest.
    lstVersions->setColumnWidth(0, qMax(VersionListModel::columnWidth(0),
                                        lstVersions->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 30));
    lstVersions->setColumnWidth(
        3, qMax(VersionListModel::columnWidth(3),
                lstVersions->fontMetrics().horizontalAdvance(QStringLiteral("88.88.8888 88:88:88")) + 12));
    lstVersions->viewport()->installEventFilter(this);
    // The current row tells the list which version is chosen, with -1 for none. setModel() gives
    // the view a new selection model, so this connection has to come after it and would have to be
    // made again for another model.
    connect(lstVersions->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { m_versions.setSelected(current.isValid() ? current.row() : -1); });
    // A reset clears the selection model without a currentRowChanged signal, so the list's choice
    // is cleared here. Otherwise the version commands would go on using a row number from before
    // the reset.
    connect(m_versionModel, &QAbstractItemModel::modelReset, this, [this] { m_versions.setSelected(-1); });

    // Tab 3 "&Optionen".
    p = pages[3];
    place(label(p, "Label5", QStringLiteral("Quell-root:")), 120, 600, 1332, 252);
    txtPathSourceRoot = new QLineEdit(p);
    txtPathSourceRoot->setObjectName(QStringLiteral("txtPathSourceRoot"));
    place(txtPathSourceRoot, 1560, 600, 3132, 288);
    place(label(p, "Label4", QStringLiteral("Revision-root:")), 120, 960, 1332, 252);
    txtPathRevisionRoot = new QLineEdit(p);
    txtPathRevisionRoot->setObjectName(QStringLiteral("txtPathRevisionRoot"));
    place(txtPathRevisionRoot, 1560, 960, 3132, 288);
    hline(p, "Line3", 120, 4680, 1440, off);
    chkExcludeFolder =
        new WrappingCheckBox(QStringLiteral("Ordner, die mit Unterstrich anfangen, von der Revision ausschließen"), p);
    chkExcludeFolder->setObjectName(QStringLiteral("chkExcludeFolder"));
    place(chkExcludeFolder, 120, 1560, 4572, 492);

    // setTabOrder() links two widgets at a time, so the chain has to stay unbroken: a widget put
    // in the middle needs a link from its predecessor and one to its successor.
    setTabOrder(cmdStart, cmdCancel);
    setTabOrder(cmdCancel, tabMain);
    setTabOrder(tabMain, txtComment);
    setTabOrder(txtComment, txtPathSource);
    setTabOrder(txtPathSource, trvFiles);
    setTabOrder(trvFiles, txtUser);
    setTabOrder(txtUser, txtNextVersion);
    setTabOrder(txtNextVersion, txtPathRevision);
    setTabOrder(txtPathRevision, txtPathSourceRoot);
    setTabOrder(txtPathSourceRoot, txtPathRevisionRoot);
    setTabOrder(txtPathRevisionRoot, lstVersions);
    setTabOrder(lstVersions, chkExcludeFolder);

    connect(cmdStart, &QPushButton::clicked, this, &frmMain::cmdStart_Click);
    connect(cmdCancel, &QPushButton::clicked, this, [this] { endApplication(true); });
    // The comment is part of the version's folder name, so the shown path follows each change,
    // whether it was typed or set by nodeCheck().
    connect(txtComment, &QLineEdit::textChanged, this, [this] { updateRevisionPath(); });
    // Qt reports only the new index, so m_currentTab remembers the old one. It is updated before
    // tabMain_Click() runs, because that call may build the tree and process events: a tab change
    // arriving in there then finds the right predecessor. Adding the pages above selected the
    // first one before this connection existed, so that did not trigger a call.
    connect(tabMain, &QTabWidget::currentChanged, this, [this](int index) {
        const int previous = m_currentTab;
        m_currentTab = index;
        tabMain_Click(previous);
    });
    cmdStart->setFocus();
}

// Creates the three menus of the menu bar and three popup menus, which popupTreeMenu() and
// popupVersionMenu() open. The actions are connected at the end, once the whole set exists.
void frmMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    mnuProgram = submenu(this, "mnuProgram", QStringLiteral("&Datei"));
    mnuProgramExit =
        action(mnuProgram, "mnuProgramExit", QStringLiteral("&Beenden"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    bar->addMenu(mnuProgram);

    mnuFiles = submenu(this, "mnuFiles", QStringLiteral("Da&teien"));
    mnuFilesSelect = submenu(mnuFiles, "mnuFilesSelect", QStringLiteral("Selektieren"));
    mnuFilesSelectAll =
        action(mnuFilesSelect, "mnuFilesSelectAll", QStringLiteral("&Alle"), QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuFilesSelectNone =
        action(mnuFilesSelect, "mnuFilesSelectNone", QStringLiteral("&Keine"), QKeySequence(Qt::CTRL | Qt::Key_N));
    mnuFilesSelect->addSeparator()->setObjectName(QStringLiteral("mnuFilesSelectBreak1"));
    mnuFilesSelectChangedDate = action(mnuFilesSelect, "mnuFilesSelectChangedDate",
                                       QStringLiteral("Nur bei geändertem &Datum"), QKeySequence(Qt::CTRL | Qt::Key_D));
    mnuFilesSelect->addSeparator()->setObjectName(QStringLiteral("mnuFilesSelectBreak2"));
    mnuFilesCheckBySize = action(mnuFilesSelect, "mnuFilesCheckBySize", QStringLiteral("Nach &Größe..."));
    mnuFilesCheckByName = action(mnuFilesSelect, "mnuFilesCheckByName", QStringLiteral("Nach &Name..."));
    mnuFiles->addMenu(mnuFilesSelect);
    mnuFiles->addSeparator()->setObjectName(QStringLiteral("mnuFilesBreak1"));
    mnuFilesExpandAll = action(mnuFiles, "mnuFilesExpandAll", QStringLiteral("Alle e&xpandieren"));
    mnuFilesCollapseAll = action(mnuFiles, "mnuFilesCollapseAll", QStringLiteral("Alle &schliessen"));
    bar->addMenu(mnuFiles);

    mnuHelp = submenu(this, "mnuHelp", QStringLiteral("&?"));
    mnuHelpAbout = action(mnuHelp, "mnuHelpAbout", QStringLiteral("Über..."), QKeySequence(Qt::Key_F1));
    bar->addMenu(mnuHelp);

    // Popup menus, not in the menu bar.
    mnuFile = submenu(this, "mnuFile", QStringLiteral("Fil&e"));
    mnuFileOpen = action(mnuFile, "mnuFileOpen", QStringLiteral("Ö&ffnen"), QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuFileBreak"));
    mnuFileDetails = action(mnuFile, "mnuFileDetails", QStringLiteral("&Eigenschaften"));
    mnuFileCompare = action(mnuFile, "mnuFileCompare", QStringLiteral("&Vergleich zum Vorgänger"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuFileBreak2"));
    mnuFileCheckAllParents =
        action(mnuFile, "mnuFileCheckAllParents", QStringLiteral("Alle Ü&berelemente selektieren"));
    mnuFileSelectUnique = action(mnuFile, "mnuFileSelectUnique", QStringLiteral("&Als Einzige auzwählen"));
    // Ctrl+O opens the selected file while the tree has the focus.
    mnuFileOpen->setShortcutContext(Qt::WidgetShortcut);
    // A shortcut with widget context works only through a widget that owns the action, so the tree
    // view gets it in addition to the popup menu.
    trvFiles->addAction(mnuFileOpen);

    mnuFolder = submenu(this, "mnuFolder", QStringLiteral("&Folder"));
    mnuFolderCheckAllParents =
        action(mnuFolder, "mnuFolderCheckAllParents", QStringLiteral("Alle Ü&berelemente selektieren"));
    mnuFolder->addSeparator()->setObjectName(QStringLiteral("mnuFolderBreak1"));
    mnuFolderSelectChildrenAll =
        action(mnuFolder, "mnuFolderSelectChildrenAll", QStringLiteral("Alle Unterelemente &selektieren"));
    mnuFolderSelectChildrenNone =
        action(mnuFolder, "mnuFolderSelectChildrenNone", QStringLiteral("Alle Unterelemente &deselektieren"));

    mnuVersion = submenu(this, "mnuVersion", QStringLiteral("Version"));
    mnuVersionOpen = action(mnuVersion, "mnuVersionOpen", QStringLiteral("Ö&ffnen"));
    mnuVersion->addSeparator()->setObjectName(QStringLiteral("mnuVersionBreak"));
    mnuVersionDetails = action(mnuVersion, "mnuVersionDetails", QStringLiteral("&Eigenschaften"));
    mnuVersionCompare = action(mnuVersion, "mnuVersionCompare", QStringLiteral("&Vergleich zum Vorgänger"));
    mnuVersionCompare->setVisible(false);

    connect(mnuProgramExit, &QAction::triggered, this, [this] { endApplication(true); });
    connect(mnuFilesSelectAll, &QAction::triggered, this, [this] { setAllChecked(m_tree, true); });
    connect(mnuFilesSelectNone, &QAction::triggered, this, [this] { setAllChecked(m_tree, false); });
    connect(mnuFilesSelectChangedDate, &QAction::triggered, this, &frmMain::mnuFilesSelectChangedDate_Click);
    connect(mnuFilesCheckBySize, &QAction::triggered, this, &frmMain::mnuFilesCheckBySize_Click);
    connect(mnuFilesCheckByName, &QAction::triggered, this, &frmMain::mnuFilesCheckByName_Click);
    connect(mnuFilesExpandAll, &QAction::triggered, this, [this] { setAllExpanded(m_tree, true); });
    connect(mnuFilesCollapseAll, &QAction::triggered, this, [this] { setAllExpanded(m_tree, false); });
    connect(mnuFileOpen, &QAction::triggered, this, &frmMain::mnuFileOpen_Click);
    connect(mnuFileDetails, &QAction::triggered, this, &frmMain::mnuFileDetails_Click);
    connect(mnuFileCompare, &QAction::triggered, this, &frmMain::mnuFileCompare_Click);
    connect(mnuFileCheckAllParents, &QAction::triggered, this, [this] { checkParentsOfSelected(m_tree); });
    connect(mnuFileSelectUnique, &QAction::triggered, this, [this] { checkOnlySelected(m_tree); });
    connect(mnuFolderCheckAllParents, &QAction::triggered, this, [this] { checkParentsOfSelected(m_tree); });
    connect(mnuFolderSelectChildrenAll, &QAction::triggered, this, [this] {
        setCursor(Qt::WaitCursor);
        checkChildrenOfSelected(m_tree, true);
        unsetCursor();
    });
    connect(mnuFolderSelectChildrenNone, &QAction::triggered, this, [this] {
        setCursor(Qt::WaitCursor);
        checkChildrenOfSelected(m_tree, false);
        unsetCursor();
    });
    connect(mnuVersionOpen, &QAction::triggered, this, &frmMain::mnuVersionOpen_Click);
    connect(mnuVersionDetails, &QAction::triggered, this, &frmMain::mnuVersionDetails_Click);
    connect(mnuVersionCompare, &QAction::triggered, this, &frmMain::mnuVersionCompare_Click);
    connect(mnuHelpAbout, &QAction::triggered, this, &frmMain::mnuHelpAbout_Click);
}

void frmMain::setFilesMenuEnabled(bool enabled)
{
    // The items' shortcuts follow the menu.
    mnuFiles->menuAction()->setEnabled(enabled);
    // The entries are switched along with their menu, so Ctrl+A, Ctrl+N and Ctrl+D leave the ticks
    // alone while another tab is in front.
    for (QAction *a : {mnuFilesSelectAll, mnuFilesSelectNone, mnuFilesSelectChangedDate, mnuFilesCheckBySize,
                       mnuFilesCheckByName, mnuFilesExpandAll, mnuFilesCollapseAll})
        a->setEnabled(enabled);
}

// Copies what the boxes show at this moment; later edits do not reach the copy. Nothing is checked
// here, so a caller that needs complete or valid paths has to test them itself, as
// cmdStart_Click() does.
ProjectContext frmMain::context() const
{
    ProjectContext c;
    c.pathSource = txtPathSource->text();
    c.pathSourceRoot = txtPathSourceRoot->text();
    c.pathRevisionRoot = txtPathRevisionRoot->text();
    c.excludeFolder = chkExcludeFolder->isChecked() ? 1 : 0;
    c.user = txtUser->text();
    c.nextVersion = txtNextVersion->text();
    c.comment = txtComment->text();
    c.pathRevision = txtPathRevision->text();
    return c;
}

// ---------------------------------------------------------------- settings

void frmMain::loadSettings()
{
    QSettings store(settingsFilePath(), QSettings::IniFormat);
    store.beginGroup(kSettingsGroup);
    auto read = [&store](const QString &key, const QString &fallback) {
        // Only a missing key gives the fallback. A key that is present with an empty value reads
        // as an empty text, which is why the two root boxes are tested once more further down.
        if (!store.contains(key))
            return fallback;
        // A hand-written value with a comma reads back as a list.
        const QVariant value = store.value(key);
        // A line such as pathSourceRoot=/srv/a,b arrives as the list "/srv/a" and "b" and is
        // joined to "/srv/a,b" again. toString() would return an empty text for a list of two.
        return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                        : value.toString();
    };
    txtPathRevisionRoot->setText(read(kKeyRevisionRoot, defaultRevisionRoot()));
    txtPathSourceRoot->setText(read(kKeySourceRoot, defaultSourceRoot()));
    // Any non-zero integer ticks the box; a text that is no integer leaves it unticked.
    bool isNumber = false;
    // toShort() accepts 16-bit numbers: "1" and "-1" tick the box, while "yes" and "70000" set
    // isNumber to false and leave it unticked.
    const int exclude = read(kKeyExcludeFolder, QStringLiteral("0")).trimmed().toShort(&isNumber);
    chkExcludeFolder->setChecked(isNumber && exclude != 0);
    if (txtPathRevisionRoot->text().isEmpty())
        txtPathRevisionRoot->setText(defaultRevisionRoot());
    if (txtPathSourceRoot->text().isEmpty())
        txtPathSourceRoot->setText(defaultSourceRoot());
    // The project folder comes from the command line or else from the built-in default. It is
    // neither read from the settings nor saved there.
    txtPathSource->setText(m_commandLine);
    if (txtPathSource->text().isEmpty())
        txtPathSource->setText(defaultSourcePath());
    txtUser->setText(getWindowsUserName());
}

void frmMain::saveSettings()
{
    const QString file = settingsFilePath();
    // The result is not tested here, because a folder that could not be created shows up as a
    // write error after sync().
    QDir().mkpath(QFileInfo(file).path());
    QSettings store(file, QSettings::IniFormat);
    store.beginGroup(kSettingsGroup);
    store.setValue(kKeyRevisionRoot, txtPathRevisionRoot->text());
    store.setValue(kKeySourceRoot, txtPathSourceRoot->text());
    store.setValue(kKeyExcludeFolder, QString::number(chkExcludeFolder->isChecked() ? 1 : 0));
    store.endGroup();
    // Without sync() the values would be written only when store is destroyed, after the status
    // has been asked for. A failed write is logged and nothing more, so it does not hold up the
    // end of the program.
    store.sync();
    if (store.status() != QSettings::NoError)
        qWarning("Ablagor: could not write the settings file %s", qPrintable(file));
}

// ---------------------------------------------------------------- activation

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        // Show events can come again, for instance when a minimized window is restored, so the
        // flag lets only the first one through. The zero timer puts activate() off until the event
        // loop runs again, so that a message box from it does not open inside the show event. The
        // window may have been closed by then, hence the test.
        QTimer::singleShot(0, this, [this] {
            if (!gApplicationEnded)
                activate();
        });
    }
}

// Reads the versions anew and puts the resulting number into its box. With reportError false the
// failure is only returned: runRevision() does this and passes the result to showCopyReport(), so
// that the user gets one message instead of two.
ListResult frmMain::refreshVersions(bool reportError)
{
    // The cursor found here is put back rather than unset, since activate() calls this with the
    // wait cursor already showing. It is restored before the message box opens.
    const QCursor saved = cursor();
    setCursor(Qt::WaitCursor);
    FileSystem fs;
    const ListResult result = refreshVersionList(m_versions, m_versionState, context(), gDidRevisionize, fs);
    txtNextVersion->setText(QString::number(m_versionState.nextVersion));
    setCursor(saved);
    if (!result.ok && reportError)
        showMessage(this, MsgIcon::Critical, QStringLiteral("Versionen"), result.error);
    return result;
}

// Brings the version list, the next number and the revision path up to date, after the first show
// and after runDialog(). The start button is disabled meanwhile and gets back the focus it had.
void frmMain::activate()
{
    setCursor(Qt::WaitCursor);
    // Disabling the button moves the focus on; it comes back with the button.
    QWidget *focused = focusWidget();
    cmdStart->setEnabled(false);
    // repaint() draws at once. The list is read on this thread, so an ordinary update would appear
    // only afterwards.
    repaint();
    refreshVersions();
    // Has to follow refreshVersions(), which sets the number that the path is made from.
    updateRevisionPath();
    // A build that is yielding keeps the button until it is done, and a tree
    // that could not be read keeps it disabled: such a run would copy nothing.
    if (!m_building && !m_running && !m_buildFailed) {
        cmdStart->setEnabled(true);
        if (focused == cmdStart)
            cmdStart->setFocus();
    }
    if (m_building || m_running)
        setCursor(Qt::WaitCursor);  // the long work goes on after the dialog
    else
        unsetCursor();
    // Sent last, so that a receiver finds the list, the path and the button in their final state.
    Q_EMIT activated();
}

void frmMain::updateRevisionPath()
{
    // This is a forecast from the boxes. Once a version folder is reserved, runRevision() replaces
    // it with the folder's real name.
    txtPathRevision->setText(makeRevisionPath(txtNextVersion->text(), txtUser->text(), txtComment->text()));
}

// ---------------------------------------------------------------- tabs and tree

void frmMain::tabMain_Click(int previousTab)
{
    const int current = tabMain->currentIndex();
    if (previousTab == current)
        return;
    if (current == 1) {
        // Back on the tab while its build yields: the build enables the menu when done.
        if (m_building)
            return;
        // The options are what the tree is built from; they stay as they are now.
        txtPathSourceRoot->setEnabled(false);
        txtPathRevisionRoot->setEnabled(false);
        chkExcludeFolder->setEnabled(false);
        if (showFileTree() == BuildResult::Aborted)
            return;  // the window is gone; touch nothing
        // The build lets events through, so the user may have gone to another tab meanwhile. The
        // current tab is therefore asked for again instead of being taken as still 1, and the menu
        // stays off if it is not.
        setFilesMenuEnabled(tabMain->currentIndex() == 1);
    } else {
        setFilesMenuEnabled(false);
    }
}

// Builds the tree on the GUI thread, at most once with success: gTreeBuilt answers later calls,
// while a failed build leaves it unset so that the next call tries again. Done is also returned to
// a nested call that arrives from inside the build, so it does not prove by itself that the tree
// is complete. cmdStart_Click() keeps clear of that case by refusing while m_building is set.
BuildResult frmMain::showFileTree()
{
    if (gTreeBuilt)
        return BuildResult::Done;
    if (m_building)
        return BuildResult::Done;  // a build is already under way (we are inside its yield)
    // Both values are read before the button is disabled, as disabling it also takes its focus
    // away.
    const bool startWasEnabled = cmdStart->isEnabled();
    const bool startHadFocus = cmdStart->hasFocus();
    cmdStart->setEnabled(false);
    setCursor(Qt::WaitCursor);
    lblStatus->setText(QStringLiteral("Dateistruktur wird aufgebaut..."));
    const QString source = txtPathSource->text();

    m_building = true;
    m_treeModel->setUserChecks(false);  // a tick now would be measured against a half-built total
    m_treeModel->beginBatch();
    QElapsedTimer sinceYield;
    sinceYield.start();
    // Tells the build whether to go on; false asks it to stop. The flag is tested before the
    // events and again after them, because closing the window is one of the things that can happen
    // in processEvents(). Events are let through only after buildYieldMs has passed, which keeps
    // their cost small against the reading.
    auto yield = [this, &sinceYield]() {
        if (gApplicationEnded)
            return false;
        if (sinceYield.elapsed() >= buildYieldMs) {
            m_treeModel->syncView();
            QCoreApplication::processEvents();
            sinceYield.restart();
        }
        return !gApplicationEnded;
    };
    FileSystem fs;
    const BuildOutcome outcome = buildFileTree(m_tree, fs, source, chkExcludeFolder->isChecked(), yield);
    // Cleared before any message box opens, since its event loop lets the other handlers run again
    // and they test this flag.
    m_building = false;
    if (outcome.result == BuildResult::Aborted) {
        // Closed during the build: end the program without touching a widget.
        QCoreApplication::quit();
        return outcome.result;
    }
    m_treeModel->endBatch();
    m_treeModel->setUserChecks(true);

    if (outcome.result == BuildResult::Failed) {
        // Keeps activate() from enabling the start button. The way to a new attempt is to leave
        // this tab and come back, which calls this function again while gTreeBuilt is still unset.
        m_buildFailed = true;
        unsetCursor();
        lblStatus->setText(QStringLiteral("Projektordner konnte nicht gelesen werden."));
        // cmdStart stays disabled: a tree that was never built would copy nothing.
        showMessage(this, MsgIcon::Critical, QStringLiteral("Dateistruktur"),
                    QStringLiteral("Der Projektordner „%1“ konnte nicht gelesen werden.\n\n%2")
                        .arg(displayText(source), outcome.error));
        return outcome.result;
    }
    gTreeBuilt = true;
    const bool retried = m_buildFailed;
    m_buildFailed = false;
    updateSizeAll();
    lblStatus->setText(QStringLiteral("Auswahl, was kopiert werden soll."));
    unsetCursor();
    // After a failed build the button was already disabled when this call began, so
    // startWasEnabled alone would keep it off for good although the tree is now there; retried
    // makes up for that. Once a version has been made the button stays off in either case.
    const bool enable = (startWasEnabled || retried) && !gDidRevisionize;
    cmdStart->setEnabled(enable);
    if (enable && startHadFocus)
        cmdStart->setFocus();
    // Unreadable folders do not make the build fail: the tree can be used and the user is only
    // warned. The message comes after the flags and the button are settled, because events are
    // handled while it is open.
    if (outcome.unreadableFolders > 0) {
        showMessage(this, MsgIcon::Warning, QStringLiteral("Dateistruktur"),
                    QStringLiteral("%1 konnte nicht gelesen werden. Die betroffenen Ordner sind in der Dateiliste "
                                   "markiert; ihr Inhalt kann nicht gesichert werden.")
                        .arg(outcome.unreadableFolders == 1
                                 ? QStringLiteral("Ein Ordner")
                                 : QStringLiteral("%1 Ordner").arg(outcome.unreadableFolders)));
    }
    return outcome.result;
}

void frmMain::updateSizeAll()
{
    lblSizeAll->setText(sizeAllCaption(computeSizeAll(m_tree)));
}

// The order matters. At the first call the label still shows the total from the build, and that
// caption is kept as the measure of a full backup before updateSizeAll() overwrites it. The
// comment's marker is then worked out from the new caption and the kept one.
void frmMain::nodeCheck(int)
{
    if (sFullSizeCaption.isEmpty())
        sFullSizeCaption = lblSizeAll->text();
    updateSizeAll();
    // If this changes the comment, textChanged fires and updateRevisionPath() runs as well, so the
    // shown folder name follows the ticks.
    txtComment->setText(applyPartialBackupMarker(txtComment->text(), lblSizeAll->text(), sFullSizeCaption));
}

void frmMain::mnuFilesSelectChangedDate_Click()
{
    // An empty result means that the user has already been told that there is nothing to compare
    // with.
    const std::optional<QString> reference = referenceVersionOrMessage();
    if (!reference)
        return;
    setCursor(Qt::WaitCursor);
    lblStatus->setText(QStringLiteral("Prüfe Dateien mit geänderten Datum..."));
    // The comparison runs on this thread, so the status text has to be drawn now; the event loop
    // would show it only after the work is over.
    lblStatus->repaint();
    FileSystem fs;
    const int count = selectChangedFiles(m_tree, fs, getSourcePath(context()), *reference);
    lblStatus->setText(changedFilesStatusText(count));
    unsetCursor();
}

// ---------------------------------------------------------------- revision run

bool frmMain::isInputComplete() const
{
    // Tests only that the boxes are filled. Whether the paths are absolute, reachable and fit
    // together is checked afterwards in cmdStart_Click().
    return !txtUser->text().isEmpty() && !txtPathRevisionRoot->text().isEmpty() && !txtPathSource->text().isEmpty();
}

// Runs the checks one after another, each with its own message, before anything is created on the
// disk, so a refused start leaves nothing behind. Only when the last one has passed does
// runRevision() begin.
void frmMain::cmdStart_Click()
{
    // A build processes events, so a start can be asked for in the middle of it; a run must not
    // begin on a half-built tree or inside another run.
    if (m_building || m_running || !cmdStart->isEnabled())
        return;
    if (!isInputComplete()) {
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                    QStringLiteral("Angaben nicht vollständig. Bitte überprüfen Sie die ")
                        + QStringLiteral("Programm-Einstellungen."));
        return;
    }
    // This can be reached although runRevision() disables the button at its end, because
    // activate() enables it again after a dialog.
    if (gDidRevisionize) {
        // A version is made once and never written into again.
        showMessage(this, MsgIcon::Information, QStringLiteral("Backup gestoppt"),
                    QStringLiteral("In dieser Sitzung wurde bereits die Version %1 angelegt. Eine Version wird "
                                   "nachträglich nie verändert; für eine weitere Version starten Sie Ablagor bitte "
                                   "neu.")
                        .arg(padLeft(QString::number(m_madeVersion), 3, QLatin1Char('0'))));
        return;
    }
    if (!QDir::isAbsolutePath(txtPathRevisionRoot->text())) {
        // A relative root would put the version wherever the program was started.
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                    QStringLiteral("Der Revision-root „%1“ ist kein vollständiger Pfad. Es wurde nichts angelegt.\n\n"
                                   "Bitte tragen Sie auf der Karte „Optionen“ einen Pfad ein, der mit „/“ beginnt.")
                        .arg(displayText(txtPathRevisionRoot->text())));
        return;
    }
    if (!FileSystem().folderExists(txtPathRevisionRoot->text())) {
        // An unmounted share must not be recreated on the local disk.
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                    QStringLiteral("Der Revision-root „%1“ ist nicht erreichbar. Ist das Netzlaufwerk verbunden? Es "
                                   "wurde nichts angelegt.\n\nBitte prüfen Sie den Pfad auf der Karte „Optionen“.")
                        .arg(displayText(txtPathRevisionRoot->text())));
        return;
    }
    if (!hasProjectRepository(context())) {
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                    QStringLiteral("Der Projektordner „%1“ liegt nicht unterhalb des Quell-roots „%2“. Damit lässt "
                                   "sich kein Platz im Repository bestimmen, und es wurde nichts angelegt.\n\nBitte "
                                   "prüfen Sie den Quell-root auf der Karte „Optionen“.")
                        .arg(displayText(txtPathSource->text()), displayText(txtPathSourceRoot->text())));
        return;
    }
    // The native form is measured, so the limit counts bytes and not characters: in a UTF-8 name
    // an "ü" takes two. 250 stays five below the 255 that one folder name may have.
    if (toNativePath(txtPathRevision->text()).size() > 250) {
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                    QStringLiteral("Der Kommentar ist zu lang: Ein Ordnername darf höchstens 255 Zeichen haben. Bitte "
                                   "kürzen Sie den Kommentar."));
        return;
    }
    try {
        runRevision();
    } catch (const std::exception &e) {
        // Nothing the run calls should throw; if it does (out of memory, say),
        // the window stays usable and no success is claimed.
        if (m_treeModel->inBatch())
            m_treeModel->endBatch();
        // The exception may come before, during or after the copy, so the state is reset whatever
        // the run had reached; only the batch is tested first, as it must not be ended without
        // having begun. If m_running stayed set, closeEvent() would go on refusing and the window
        // could not be closed.
        m_treeModel->setUserChecks(true);
        m_running = false;
        unsetCursor();
        lblStatus->setText(QStringLiteral("Revisionierung abgebrochen."));
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                    QStringLiteral("Bei der Revisionierung ist ein Fehler aufgetreten: %1")
                        .arg(QString::fromLocal8Bit(e.what())));
    }
}

// Takes one run through its steps: tree, reserved folder, copy, new version list, report. It
// relies on the checks in cmdStart_Click(). gDidRevisionize is set only after the copy, so a run
// that could not reserve a folder may be tried again in the same session.
void frmMain::runRevision()
{
    // The source and repository paths are fixed here, before the build lets events through. User
    // and comment are read from their boxes only when the folder is reserved, so a comment changed
    // during the build still counts.
    const ProjectContext start = context();
    const QString source = getSourcePath(start);
    const QString repository = getRepositoryPath(start);

    if (tabMain->currentIndex() != 1) {
        // The change of tab calls tabMain_Click() directly through its signal, so the build is
        // over when this line returns. Its result does not come back this way, hence the look at
        // the two flags.
        tabMain->setCurrentIndex(1);  // builds the tree the first time
        if (gApplicationEnded || !gTreeBuilt)
            return;  // closed during the build, or the build failed and said so
    } else if (!gTreeBuilt) {
        // The tab was current already but its build had failed: try once more.
        if (showFileTree() != BuildResult::Done)
            return;
    }
    repaint();
    setCursor(Qt::WaitCursor);
    lblStatus->setText(QStringLiteral("Revisionierung läuft..."));
    lblStatus->repaint();

    FileSystem fs;
    // The first number comes from the repository as it is now, not from the
    // box, which may stem from another root or an older listing. The
    // reservation reads the folder and moves past its highest number; an
    // existing folder starts at 2, as the version list counts.
    const int shown = txtNextVersion->text().toInt();
    // Has to be asked before createNestedFolders() runs, since the folder is meant to exist
    // afterwards and a new project could not be told from an old one.
    const int wanted = fs.folderExists(repository) ? 2 : 1;
    createNestedFolders(fs, repository);
    const VersionReservation reservation =
        reserveVersionFolder(fs, repository, wanted, txtUser->text(), txtComment->text());
    if (!reservation.ok) {
        unsetCursor();
        lblStatus->setText(QStringLiteral("Revisionierung abgebrochen."));
        showMessage(this, MsgIcon::Critical, QStringLiteral("Backup gestoppt"),
                    QStringLiteral("Der Versionsordner konnte nicht angelegt werden. Es wurde nichts kopiert.\n\n%1")
                        .arg(reservation.error));
        return;
    }
    // If the box shows 4 and the reservation got 5, both the box and m_versionState move to 5. A
    // box without a number reads as 0 and is replaced in the same way.
    if (reservation.number != shown) {
        // Someone took the number meanwhile: show the one this run really uses.
        m_versionState.nextVersion = reservation.number;
        txtNextVersion->setText(QString::number(reservation.number));
    }
    txtPathRevision->setText(reservation.name);

    // From here until the flag is cleared, closeEvent() only notes a request to close, and the
    // start button and the tree's popup menu do nothing.
    m_running = true;
    m_treeModel->setUserChecks(false);
    m_treeModel->beginBatch();
    QElapsedTimer sinceRepaint;
    sinceRepaint.start();
    auto repaintTree = [this, &sinceRepaint]() {
        // The window shows the progress but takes no input during the copy.
        if (sinceRepaint.elapsed() >= copyRepaintMs) {
            m_treeModel->syncView();
            // Input made meanwhile is not lost: it stays queued and is handled once events are
            // processed without this flag.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            sinceRepaint.restart();
        }
    };
    // Failures in the report do not end the run. The version counts as made all the same, so it
    // cannot be repeated in this session, and the missing items are named at the end.
    const CopyReport report = copyCheckedItems(m_tree, fs, source, reservation.path, repaintTree);
    // The version folder is the project folder's copy: same permission bits.
    // Its time stays, since it dates the version where no birth time is kept.
    fs.copyFolderAttributes(source, reservation.path, false);
    m_treeModel->endBatch();
    m_treeModel->setUserChecks(true);
    // Cleared before the report opens its message box, whose event loop takes input again.
    m_running = false;

    // Set before refreshVersions(), which hands both the flag and m_versionState to
    // refreshVersionList(). The number found in the state afterwards goes into the box, which is
    // then labelled as the current version instead of the next one.
    gDidRevisionize = true;
    m_madeVersion = reservation.number;
    m_versionState.nextVersion = reservation.number;
    const ListResult listed = refreshVersions(false);
    unsetCursor();
    lblStatus->setText(QStringLiteral("Revisionierung beendet."));
    lblNextVersion->setText(QStringLiteral("Aktuelle Version:"));
    cmdStart->setEnabled(false);
    txtComment->setEnabled(false);
    showCopyReport(report, reservation.number, listed);
    // Comes last so that the report has been read before the window goes. m_running is false by
    // now, so closeEvent() accepts.
    if (m_closeRequested)
        close();  // asked for while the copy ran
}

// Chooses between three messages: all is well, the copy is complete but the list could not be
// read, or items are missing. The second case is kept apart so that a failed listing does not make
// a complete version look damaged.
void frmMain::showCopyReport(const CopyReport &report, int number, const ListResult &listed)
{
    const QString version = padLeft(QString::number(number), 3, QLatin1Char('0'));
    if (report.complete() && listed.ok) {
        showMessage(this, MsgIcon::Information, QStringLiteral("Backup"), QStringLiteral("Backup wurde durchgeführt."));
        return;
    }
    if (report.complete()) {
        showMessage(this, MsgIcon::Warning, QStringLiteral("Backup"),
                    QStringLiteral("Die Version %1 wurde vollständig angelegt, aber die Versionsliste konnte danach "
                                   "nicht gelesen werden.\n\n%2")
                        .arg(version, listed.error));
        return;
    }
    QStringList lines;
    for (const QString &path : report.failed)
        lines << QStringLiteral("  ") + displayText(path);
    // The report may name fewer paths than it counts. With 20 paths and 25 failures the last line
    // reads "… und 5 weitere".
    if (report.failedCount > report.failed.size())
        lines << QStringLiteral("  … und %1 weitere").arg(report.failedCount - report.failed.size());
    const QString what = report.failedCount == 1 ? QStringLiteral("1 Element konnte")
                                                 : QStringLiteral("%1 Elemente konnten").arg(report.failedCount);
    showMessage(this, MsgIcon::Warning, QStringLiteral("Backup unvollständig"),
                QStringLiteral("Die Version %1 wurde angelegt, aber %2 nicht gesichert werden:\n\n%3\n\nDie "
                               "betroffenen Einträge bleiben in der Dateiliste orange markiert.")
                    .arg(version, what, lines.join(QLatin1Char('\n'))));
}

// ---------------------------------------------------------------- shutdown, keys, mouse

void frmMain::endApplication(bool unloadMain)
{
    saveSettings();
    // Closes the other visible windows, such as an open dialog. A dialog's exec() returns only
    // after this handler has finished, so runDialog() then finds gApplicationEnded set and leaves
    // the window alone.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isVisible())
            w->close();
    }
    gApplicationEnded = true;
    // close() leads to closeEvent(), which calls this function again with false. That second pass
    // saves once more and stops here, so the two do not call each other endlessly.
    if (unloadMain)
        close();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // The copy run takes no input; the window closes once it is done.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    // False, because the window is already closing; true would call close() from inside its own
    // close event.
    endApplication(false);
    event->accept();
}

void frmMain::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the default button, Esc the cancel button, wherever the
    // focus is (a focused button takes Enter itself).
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the number pad carries KeypadModifier, so that is accepted beside no modifier
        // at all. Combinations with Ctrl, Alt or Shift go on to the base class.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            if (cmdStart->isEnabled())
                cmdStart->click();
            // The key counts as handled even when the button is disabled, so it has no other
            // effect while a build or a run is going on.
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (event->modifiers() == Qt::NoModifier) {
            cmdCancel->click();
            event->accept();
            return;
        }
        break;
    default: break;
    }
    QMainWindow::keyPressEvent(event);
}

// Watches the source path box and the viewports of the tree and the version list. Returning true
// keeps an event from its widget; whatever is not taken here goes on as usual.
bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtPathSource && event->type() == QEvent::FocusOut) {
        // The text is tidied, but the event is not consumed: the box still has to handle its own
        // loss of focus.
        txtPathSource->setText(trimTrailingSeparators(txtPathSource->text()));
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool right = mouse->button() == Qt::RightButton;
        const bool release = event->type() == QEvent::MouseButtonRelease;
        if (watched == trvFiles->viewport() && right) {
            // The popup acts on the selected node, not on the one under the pointer.
            if (release)
                popupTreeMenu(mouse->globalPosition().toPoint());
            // The press is swallowed as well as the release, so a right click does not move the
            // tree's selection.
            return true;
        }
        // Here only the release is taken. The press reaches the view and selects the row under the
        // pointer, if there is one, so the menu acts on the row that was clicked.
        if (watched == lstVersions->viewport() && right && release) {
            popupVersionMenu(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::popupTreeMenu(const QPoint &globalPos)
{
    const int selected = m_tree.selected();
    // While a build or a run works on the tree, its menu stays closed, as the commands would
    // change ticks under it.
    if (selected < 0 || m_building || m_running)
        return;
    // The choice depends on the children and not on the kind of node, so a folder without entries
    // gets the file menu.
    if (!m_tree.node(selected).children.empty())
        mnuFolder->popup(globalPos);
    else
        mnuFile->popup(globalPos);
}

void frmMain::popupVersionMenu(const QPoint &globalPos)
{
    mnuVersion->popup(globalPos);
}

// ---------------------------------------------------------------- open commands

QString frmMain::selectedProjectFile()
{
    const int selected = m_tree.selected();
    if (selected < 0)
        return QString();
    // Puts the project folder from the source box in front of the node's path. An empty result
    // means that no node is selected, which mnuFileOpen_Click() tests for.
    return joinPath(txtPathSource->text(), m_tree.fullPath(selected));
}

namespace {
// A file URL from the exact bytes of the path, so names that are not UTF-8 still open.
QUrl fileUrl(const QString &path)
{
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + toNativePath(path).toPercentEncoding("/"));
}
}  // namespace

void frmMain::mnuFileOpen_Click()
{
    const QString path = selectedProjectFile();
    if (!path.isEmpty())
        QDesktopServices::openUrl(fileUrl(path));
}

void frmMain::mnuVersionOpen_Click()
{
    const std::optional<QString> version = selectedVersionOrMessage();
    if (version)
        QDesktopServices::openUrl(fileUrl(*version));
}

std::optional<QString> frmMain::selectedVersionOrMessage()
{
    // An empty list is tested first, since asking the user to choose from it would make no sense.
    // On an empty result the callers can simply stop, as the message has been shown here.
    if (m_versions.count() == 0) {
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Für dieses Projekt gibt es noch keine Version."));
        return std::nullopt;
    }
    const std::optional<QString> path = getSelectedVersionPath(m_versions);
    if (!path)
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Bitte wählen Sie zuerst eine Version in der Liste aus."));
    return path;
}

std::optional<QString> frmMain::referenceVersionOrMessage()
{
    // This does not test for a selection: getReferenceVersionPath() decides which version serves
    // for the comparison, and the message appears only if it finds none.
    const std::optional<QString> path = getReferenceVersionPath(m_versions);
    if (!path)
        showMessage(this, MsgIcon::Information, QString(),
                    QStringLiteral("Es gibt noch keine frühere Version dieses Projekts, mit der verglichen werden "
                                   "kann."));
    return path;
}

void frmMain::runDialog(QDialog &dialog)
{
    dialog.exec();
    // The program may have been ended while the dialog was open. Refreshing would then read the
    // repository and set widgets for a window that is closing.
    if (!gApplicationEnded)
        activate();
}
