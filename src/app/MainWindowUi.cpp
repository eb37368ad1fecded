// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindowUi.h"

#include "app/FileTreeModel.h"
#include "app/MenuTable.h"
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
    // A margin of 120 twips gives 8 pixels and the window's height of 4800 gives 320; sizes below
    // stay in twips until they reach this function.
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
    // The object name is set separately from the text, so a caption can change without breaking a
    // lookup by name.
    l->setObjectName(QLatin1String(name));
    return l;
}

QMenu *submenu(QWidget *parent, const char *name, const QString &caption)
{
    // The parent matters here: adding a menu to a menu bar or to another menu does not hand over
    // its ownership, so the widget passed in is what deletes it.
    auto *m = new QMenu(caption, parent);
    m->setObjectName(QLatin1String(name));
    // A menu is also represented by an action in whatever holds it. Both carry the same name, so a
    // search for a QMenu and one for a QAction each find their object.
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
    // Only direct children are wanted, since a control may have inner widgets of its own. They
    // come in the order of the parent's child list, which is creation order; raising or
    // reparenting a control would change that order and with it the Tab order.
    for (QWidget *child : optionsPage->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // This tests one bit, so Qt::StrongFocus and Qt::WheelFocus pass too because they include
        // Qt::TabFocus. Plain labels and lines have no focus policy and drop out.
        if (child->focusPolicy() & Qt::TabFocus)
            controls << child;
    }
    return controls;
}

QString projectStateCaption(const QString &versionText)
{
    // Both forms keep the mnemonic on the same letter, so the access key stays put when the
    // selected version changes.
    return versionText.isEmpty() ? QStringLiteral("Projekt&stand von Version...")
                                 : QStringLiteral("Projekt&stand von Version %1").arg(versionText);
}

void MainWindowUi::setupMenus(QMainWindow *window, const MenuTable &table)
{
    // A submenu belongs to the menu that holds it; the others to the window.
    for (const MenuHead &head : table.menus) {
        QWidget *parent = window;
        if (head.place == MenuPlace::Submenu) {
            for (const MenuEntry &entry : table.entries) {
                if (entry.kind == MenuEntryKind::Submenu && qstrcmp(entry.name, head.name) == 0)
                    parent = menus.value(QLatin1String(entry.menu), nullptr);
            }
        }
        Q_ASSERT(parent);
        menus.insert(QLatin1String(head.name), submenu(parent, head.name, head.text));
    }
    for (const MenuEntry &entry : table.entries) {
        QMenu *in = menu(entry.menu);
        switch (entry.kind) {
        case MenuEntryKind::Separator: in->addSeparator()->setObjectName(QLatin1String(entry.name)); break;
        case MenuEntryKind::Submenu: in->addMenu(menu(entry.name)); break;
        case MenuEntryKind::Command: {
            QAction *a = in->addAction(entry.text);
            a->setObjectName(QLatin1String(entry.name));
            if (!entry.shortcut.isEmpty())
                a->setShortcut(entry.shortcut);
            if (entry.scope == ShortcutScope::FileTree) {
                a->setShortcutContext(Qt::WidgetShortcut);
                fileView->addAction(a);
            }
            actions.insert(QLatin1String(entry.name), a);
            break;
        }
        }
    }
    QMenuBar *bar = window->menuBar();
    for (const MenuHead &head : table.menus) {
        if (head.place == MenuPlace::Bar)
            bar->addMenu(menu(head.name));
    }

    // The window keeps its drawn size: the menu bar above the client area, nothing to resize.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->layout()->activate();
}

QMenu *MainWindowUi::menu(const char *name) const
{
    QMenu *found = menus.value(QLatin1String(name), nullptr);
    Q_ASSERT_X(found, "MainWindowUi::menu", name);
    return found;
}

QAction *MainWindowUi::action(const char *name) const
{
    QAction *found = actions.value(QLatin1String(name), nullptr);
    Q_ASSERT_X(found, "MainWindowUi::action", name);
    return found;
}
