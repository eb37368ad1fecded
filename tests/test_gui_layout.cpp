// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as drawn: its fixed size, a layout without faults on the
// window and on every tab (no control outside its parent or on another, no
// text cut), the status labels that keep to their boxes, and what a screen
// reader is told about the controls' places, the text boxes and the tree's
// check boxes; Qt's own texts in German.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/layoutCheck.h"
#include "tree/FileSelection.h"
#include "ui/ElidingLabel.h"
#include "ui/Localization.h"

#include <QAccessible>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

namespace {

struct Setup {
    TempTree root;
    TempSettings settings;
    QString project;

    Setup()
    {
        const QString sourceRoot = root.createDir("Projekte");
        project = root.createDir("Projekte/my_tool");
        root.createFile("Projekte/my_tool/a.txt", "alpha");
        root.createFile("Projekte/my_tool/b.txt", "beta");
        settings.write("pathSourceRoot", sourceRoot);
        settings.write("pathRevisionRoot", root.createDir("Revisionen"));
    }
};

// Waits for the window to be exposed and for its first activated(), with the spy in place before
// show(). It does not require the window to be the active one, since these tests look at drawing
// and not at the focus.
void showAndActivate(MainWindow &w)
{
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(activated.count() >= 1);
}

// Converts twips to whole pixels: 1440 twips to the inch at 96 pixels per inch make 15 twips per
// pixel. px(5016) is 334.4 and rounds to 334, px(4800) is 320, and px(2520) is 168.
int px(int twips)
{
    return qRound(twips / 15.0);
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowHasAFixedSize();
    void formsKeepTheirLayout_data();
    void formsKeepTheirLayout();
    void statusLabelsElide();
    void statusTextsFitTheirLabel_data();
    void statusTextsFitTheirLabel();
    void textBoxesForAScreenReader();
    void treeCellsForAScreenReader();
    void qtTextsAreGerman();
};

// Compares the size with the designed one and then tries to change it. Equal minimum and maximum
// sizes are what makes resize() have no effect.
void LayoutTest::windowHasAFixedSize()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.centralWidget()->size(), QSize(px(5016), px(4800)));
    // Only the width is compared for the whole window; its height also includes the menu bar above
    // the central widget.
    QCOMPARE(w.size().width(), px(5016));
    const QSize before = w.size();
    w.resize(700, 600);
    // Gives a delayed resize event time to arrive, so the comparison does not pass merely because
    // it came too early.
    QTest::qWait(50);
    QCOMPARE(w.size(), before);
    w.endApplication(true);
}

void LayoutTest::formsKeepTheirLayout_data()
{
    QTest::addColumn<int>("tab");               // -1: the window's own controls
    QTest::addColumn<QStringList>("controls");  // what the form shows: the check must not look at nothing

    QTest::newRow("window") << -1 << QStringList{"tabMain", "cmdStart", "cmdCancel"};
    QTest::newRow("Projekt") << 0 << QStringList{"Label3",     "txtPathSource",  "Label7",         "txtPathRevision",
                                                 "Line2",      "Picture1",       "Label1",         "txtUser",
                                                 "Picture2",   "lblNextVersion", "txtNextVersion", "Label2",
                                                 "txtComment", "Line1",          "lblTitle",       "lblVersion"};
    QTest::newRow("Dateien") << 1 << QStringList{"trvFiles", "lblSizeAll", "lblStatus"};
    QTest::newRow("Versionen") << 2 << QStringList{"lstVersions"};
    QTest::newRow("Optionen") << 3 << QStringList{"Label5",           "txtPathSourceRoot",
                                                  "Label4",           "txtPathRevisionRoot",
                                                  "lblTarget",        "Line3",
                                                  "chkExcludeFolder", "chkCloneUnchanged"};
}

// On the window and on every tab: each control inside its parent, none on
// another, every text whole in its place, in the shipped font.
void LayoutTest::formsKeepTheirLayout()
{
    QFETCH(int, tab);
    QFETCH(QStringList, controls);

    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    // Text widths depend on the font. With a substituted one the layout check would judge other
    // widths than the shipped ones, so this is settled first.
    QCOMPARE(QFontInfo(w.font()).family(), QStringLiteral("Liberation Sans"));
    auto *tabs = child<QTabWidget>(w, "tabMain");
    if (tab >= 0)
        tabs->setCurrentIndex(tab);
    QVERIFY(waitUntilIdle(w));
    // The line of what the target can store is there once its probe is done.
    if (controls.contains(QStringLiteral("lblTarget")))
        QTRY_VERIFY(!child<QLabel>(w, "lblTarget")->text().isEmpty());
    // Row -1 checks the central widget with the controls around the pages; the other rows check
    // just the page of their tab.
    QWidget *form = tab >= 0 ? tabs->widget(tab) : w.centralWidget();
    QVERIFY(form->isVisible());
    const LayoutReport report = checkLayout(*form);
    // The picture is taken before the checks, so a layout that fails them can still be looked at.
    screenshot(w, QStringLiteral("form-") + QString::fromLatin1(QTest::currentDataTag()));
    // A report without faults proves nothing if the form was empty, so each expected control must
    // have been among those examined.
    for (const QString &name : controls)
        QVERIFY2(report.controls.contains(name), qPrintable(name + QStringLiteral(" is not shown here")));
    QVERIFY_NO_LAYOUT_FAULTS(report);

    // What a screen reader reports as each control's place on the screen.
    for (const QString &name : controls) {
        auto *control = child<QWidget>(w, qPrintable(name));
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a11y);
        const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
        // The reported place may be smaller than the control but must lie inside it and start at
        // the same left edge. For a control from x = 100 to 199, a place from 100 to 180 passes
        // and one from 110 to 199 does not.
        QVERIFY2(onScreen.contains(a11y->rect()) && a11y->rect().left() == onScreen.left(), qPrintable(name));
    }
    w.endApplication(true);
}

// Takes the status label from a long text back to a short one and checks that elision and tooltip
// follow each setText(), while the label's box stays as it was.
void LayoutTest::statusLabelsElide()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    auto *status = child<ElidingLabel>(w, "lblStatus");
    auto *size = child<ElidingLabel>(w, "lblSizeAll");
    QVERIFY(status && size);
    // Taken before any text is set, as the reference for the check that a long text does not widen
    // the label.
    const QRect statusPlace = status->geometry();

    // A text that fits is shown whole and has no tooltip; only a cut text needs one to be
    // readable.
    size->setText(QStringLiteral("Größe: 3145732 KB"));
    QVERIFY(!size->isElided());
    QCOMPARE(size->toolTip(), QString());

    const QString longText = QStringLiteral("Prüfe Dateien mit geänderten Datum... und noch sehr viel mehr Text");
    status->setText(longText);
    screenshot(*status->parentWidget(), QStringLiteral("status-elided"));
    QVERIFY(status->isElided());
    QCOMPARE(status->toolTip(), longText);
    QCOMPARE(status->geometry(), statusPlace);  // it keeps to its box
    // The box ends where it was drawn; the size text to its left stays free.
    QVERIFY(status->geometry().left() >= size->geometry().left() + size->fontMetrics().horizontalAdvance(size->text()));

    // The tooltip of the long text must not survive: once the text fits again, it is empty.
    status->setText(QStringLiteral("Revisionierung beendet."));
    QVERIFY(!status->isElided());
    QCOMPARE(status->toolTip(), QString());
    w.endApplication(true);
}

// Each text is its own row name, so a failure names the text that does not fit, and the test also
// uses that name for its screenshot.
void LayoutTest::statusTextsFitTheirLabel_data()
{
    QTest::addColumn<QString>("text");
    // Every status text the window shows, the longest count of changed files included.
    for (const QString &text :
         {QStringLiteral("Status"), QStringLiteral("Dateistruktur wird aufgebaut..."),
          QStringLiteral("Auswahl, was kopiert werden soll."), QStringLiteral("Revisionierung läuft..."),
          QStringLiteral("Revisionierung beendet."), QStringLiteral("Revisionierung abgebrochen."),
          QStringLiteral("Prüfe Dateien mit geänderten Datum..."), changedFilesStatusText(0), changedFilesStatusText(1),
          changedFilesStatusText(999999), QStringLiteral("Projektordner nicht lesbar.")})
        QTest::newRow(qPrintable(text)) << text;
}

// In the shipped font (Liberation Sans, with Arial's widths) at the designed
// size, each text is shown whole in the designed box, with no tooltip needed.
void LayoutTest::statusTextsFitTheirLabel()
{
    QFETCH(QString, text);
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    auto *status = child<ElidingLabel>(w, "lblStatus");
    QCOMPARE(QFontInfo(status->font()).family(), QStringLiteral("Liberation Sans"));
    // Font, size and box width are checked before any text is measured, so a fit cannot come from
    // a smaller font or a wider box than designed.
    QCOMPARE(status->font().pointSizeF(), 8.0);
    QCOMPARE(status->contentsRect().width(), px(2520));
    status->setText(text);
    // Measured directly from the font, as a check that does not rely on the label's own
    // isElided().
    const int width = status->fontMetrics().horizontalAdvance(text);
    QVERIFY2(width <= status->contentsRect().width(),
             qPrintable(QStringLiteral("%1 pixels in a box of %2").arg(width).arg(status->contentsRect().width())));
    QVERIFY(!status->isElided());
    QCOMPARE(status->toolTip(), QString());
    // Beside the size of a whole terabyte, drawn to its left in the same row.
    child<ElidingLabel>(w, "lblSizeAll")->setText(sizeAllCaption(qint64(1) << 40));
    // Runs with both labels filled, so a long size text that reaches into the status label shows
    // up as a fault.
    QVERIFY_NO_LAYOUT_FAULTS(checkLayout(*status->parentWidget()));
    screenshot(*status->parentWidget(), QStringLiteral("status-%1").arg(QTest::currentDataTag()));
    w.endApplication(true);
}

// Asks Qt's accessibility interface for each box's name, role, state and content. No page is
// switched, so boxes on pages that are not in front are queried as well.
void LayoutTest::textBoxesForAScreenReader()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    // The expected name is the caption drawn beside the box, colon included; a line edit has no
    // caption of its own to report.
    const struct {
        const char *box;
        const char *name;
        bool readOnly;
    } boxes[] = {
        {"txtPathSource", "Quell-Pfad:", true},
        {"txtPathRevision", "Relativer Revision-Pfad:", true},
        {"txtUser", "Benutzer:", true},
        {"txtNextVersion", "Nächste Version:", true},
        {"txtComment", "Kommentar (optional):", false},
        {"txtPathSourceRoot", "Quell-root:", false},
        {"txtPathRevisionRoot", "Revision-root:", false},
    };
    for (const auto &b : boxes) {
        auto *edit = child<QLineEdit>(w, b.box);
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(a11y);
        QCOMPARE(a11y->text(QAccessible::Name), QString::fromUtf8(b.name));
        QCOMPARE(a11y->role(), QAccessible::EditableText);
        QCOMPARE(bool(a11y->state().readOnly), b.readOnly);
        // The two flags must be opposites: a box reported as both read-only and editable would
        // contradict itself to the listener.
        QCOMPARE(bool(a11y->state().editable), !b.readOnly);
        // The content is read in two ways, as the value here and through the text interface below,
        // and both must match what the box shows.
        QCOMPARE(a11y->text(QAccessible::Value), edit->text());
        QAccessibleTextInterface *text = a11y->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), edit->text());
    }
    w.endApplication(true);
}

// Changes the check state through the model and the copy state through the file tree, and checks
// that the accessible cell of a.txt follows both.
void LayoutTest::treeCellsForAScreenReader()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QVERIFY(waitUntilIdle(w));
    QTRY_VERIFY(w.treeBuilt());
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    // -1 marks "not found", because 0 is a valid node id.
    int fileA = -1;
    for (int id = 0; id < w.fileTree().count(); ++id)
        if (w.fileTree().fullPath(id) == QStringLiteral("a.txt"))
            fileA = id;
    QVERIFY(fileA >= 0);
    const QModelIndex index = model->indexOf(fileA);
    // Finds the cell anew on each call, by its name among the tree's accessible children, so no
    // interface pointer is held across a change of the model. It returns null while the cell is
    // not there.
    auto cell = [&]() -> QAccessibleInterface * {
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(view);
        for (int i = 0; i < tree->childCount(); ++i)
            if (QAccessibleInterface *c = tree->child(i); c && c->text(QAccessible::Name) == QStringLiteral("a.txt"))
                return c;
        return nullptr;
    };
    // The cell may appear only after the view has laid out its rows. The lines below dereference
    // the result and rely on this check having passed.
    QTRY_VERIFY(cell());
    QVERIFY(cell()->state().checkable);
    QVERIFY(cell()->state().checked);
    QVERIFY(model->setData(index, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(cell()->state().checkable);
    QVERIFY(!cell()->state().checked);

    // The copy states are told in words, since colours are not read out.
    const std::pair<CopyState, QString> states[] = {{CopyState::Busy, QStringLiteral("wird kopiert")},
                                                    {CopyState::Done, QStringLiteral("gesichert")},
                                                    {CopyState::Failed, QStringLiteral("nicht gesichert")}};
    for (const auto &[state, words] : states) {
        // The state is set on the file tree by id and not through the model, so the new
        // description shows that the view's model picks up the tree's own state.
        w.fileTree().setCopyState(fileA, state);
        QCOMPARE(cell()->text(QAccessible::Description), words);
    }
    w.endApplication(true);
}

// Needs no main window: the context menu of a plain line edit consists of Qt's own texts, so it
// shows whether the translation is in effect.
void LayoutTest::qtTextsAreGerman()
{
    QVERIFY2(installGermanTranslations(*QCoreApplication::instance()), "qtbase_de is not installed");
    QLineEdit edit;
    // The caller owns this menu. It is declared after the line edit and so destroyed before it,
    // which keeps the edit from deleting it a second time as its child.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // Separators have no text to compare. For the rest, the part after the tab is the shortcut, so
    // "&Rückgängig\tCtrl+Z" is reduced to "&Rückgängig".
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(texts.contains(QStringLiteral("&Rückgängig")) && texts.contains(QStringLiteral("Alles auswählen")),
             qPrintable(texts.join(QStringLiteral(", "))));
}

QTEST_MAIN(LayoutTest)
#include "test_gui_layout.moc"
