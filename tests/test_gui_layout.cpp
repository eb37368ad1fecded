// The main window as drawn: its fixed size, every control at its place,
// the status labels that keep to their boxes, and what a screen reader is
// told about the text boxes and the tree's check boxes; Qt's own texts in German.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "ui/ElidingLabel.h"
#include "ui/Localization.h"
#include "tree/FileSelection.h"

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

void showAndActivate(MainWindow &w)
{
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(activated.count() >= 1);
}

int px(int twips)
{
    return qRound(twips / 15.0);
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowHasAFixedSize();
    void controlsAtTheirPlaces_data();
    void controlsAtTheirPlaces();
    void statusLabelsElide();
    void statusTextsFitTheirLabel_data();
    void statusTextsFitTheirLabel();
    void textBoxesForAScreenReader();
    void treeCellsForAScreenReader();
    void qtTextsAreGerman();
};

void LayoutTest::windowHasAFixedSize()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.centralWidget()->size(), QSize(px(5016), px(4800)));
    QCOMPARE(w.size().width(), px(5016));
    const QSize before = w.size();
    w.resize(700, 600);
    QTest::qWait(50);
    QCOMPARE(w.size(), before);
    w.endApplication(true);
}

void LayoutTest::controlsAtTheirPlaces_data()
{
    QTest::addColumn<int>("tab");  // -1: on the window itself
    QTest::addColumn<QRect>("twips");

    QTest::newRow("tabMain") << -1 << QRect(120, 120, 4812, 4092);
    QTest::newRow("cmdStart") << -1 << QRect(2160, 4320, 1332, 372);
    QTest::newRow("cmdCancel") << -1 << QRect(3600, 4320, 1332, 372);
    QTest::newRow("Label3") << 0 << QRect(120, 600, 1332, 252);
    QTest::newRow("txtPathSource") << 0 << QRect(1560, 600, 3132, 288);
    QTest::newRow("Label7") << 0 << QRect(120, 960, 1332, 492);
    QTest::newRow("txtPathRevision") << 0 << QRect(1560, 960, 3132, 288);
    QTest::newRow("Picture1") << 0 << QRect(120, 1800, 240, 240);  // 16 pixels, the whole picture
    QTest::newRow("Label1") << 0 << QRect(480, 1800, 972, 252);
    QTest::newRow("txtUser") << 0 << QRect(2040, 1800, 2652, 288);
    QTest::newRow("Picture2") << 0 << QRect(120, 2160, 240, 240);
    QTest::newRow("lblNextVersion") << 0 << QRect(480, 2160, 1332, 252);
    QTest::newRow("txtNextVersion") << 0 << QRect(2040, 2160, 2652, 288);
    QTest::newRow("Label2") << 0 << QRect(480, 2520, 1332, 372);
    QTest::newRow("txtComment") << 0 << QRect(2040, 2520, 2652, 288);
    QTest::newRow("lblTitle") << 0 << QRect(3324, 3408, 1332, 252);
    QTest::newRow("lblVersion") << 0 << QRect(2388, 3648, 2268, 252);
    QTest::newRow("trvFiles") << 1 << QRect(120, 360, 4572, 3372);
    QTest::newRow("lblSizeAll") << 1 << QRect(120, 3780, 2292, 252);
    QTest::newRow("lblStatus") << 1 << QRect(2160, 3780, 2520, 252);
    QTest::newRow("lstVersions") << 2 << QRect(120, 360, 4572, 3612);
    QTest::newRow("Label5") << 3 << QRect(120, 600, 1332, 252);
    QTest::newRow("txtPathSourceRoot") << 3 << QRect(1560, 600, 3132, 288);
    QTest::newRow("Label4") << 3 << QRect(120, 960, 1332, 252);
    QTest::newRow("txtPathRevisionRoot") << 3 << QRect(1560, 960, 3132, 288);
    QTest::newRow("chkExcludeFolder") << 3 << QRect(120, 1560, 4572, 492);
}

void LayoutTest::controlsAtTheirPlaces()
{
    QFETCH(int, tab);
    QFETCH(QRect, twips);

    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    auto *tabs = child<QTabWidget>(w, "tabMain");
    if (tab >= 0)
        tabs->setCurrentIndex(tab);
    QWidget *control = child<QWidget>(w, QTest::currentDataTag());
    QVERIFY(control && control->isVisible());
    // The tab pages' places count from the tab control's corner, the tab strip included.
    QWidget *origin = tab >= 0 ? static_cast<QWidget *>(tabs) : w.centralWidget();
    const QPoint at = control->mapTo(origin, QPoint(0, 0));
    const QRect expected(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
    const QString where = QStringLiteral("at %1,%2 %3x%4, drawn at %5,%6 %7x%8")
                              .arg(at.x())
                              .arg(at.y())
                              .arg(control->width())
                              .arg(control->height())
                              .arg(expected.x())
                              .arg(expected.y())
                              .arg(expected.width())
                              .arg(expected.height());
    QVERIFY2(qAbs(at.x() - expected.x()) <= 1 && qAbs(at.y() - expected.y()) <= 1, qPrintable(where));
    QVERIFY2(qAbs(control->width() - expected.width()) <= 1 && qAbs(control->height() - expected.height()) <= 1,
             qPrintable(where));
    // What a screen reader reports as the control's place on the screen.
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(control);
    QVERIFY(a11y);
    const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
    QVERIFY2(onScreen.contains(a11y->rect()) && a11y->rect().left() == onScreen.left(), qPrintable(where));
    w.endApplication(true);
}

void LayoutTest::statusLabelsElide()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    auto *status = child<ElidingLabel>(w, "lblStatus");
    auto *size = child<ElidingLabel>(w, "lblSizeAll");
    QVERIFY(status && size);
    const QRect statusPlace = status->geometry();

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

    status->setText(QStringLiteral("Revisionierung beendet."));
    QVERIFY(!status->isElided());
    QCOMPARE(status->toolTip(), QString());
    w.endApplication(true);
}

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
    auto *status = child<ElidingLabel>(w, "lblStatus");
    QCOMPARE(QFontInfo(status->font()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(status->font().pointSizeF(), 8.0);
    QCOMPARE(status->contentsRect().width(), px(2520));
    status->setText(text);
    const int width = status->fontMetrics().horizontalAdvance(text);
    QVERIFY2(width <= status->contentsRect().width(),
             qPrintable(QStringLiteral("%1 pixels in a box of %2").arg(width).arg(status->contentsRect().width())));
    QVERIFY(!status->isElided());
    QCOMPARE(status->toolTip(), QString());
    screenshot(*status->parentWidget(), QStringLiteral("status-%1").arg(QTest::currentDataTag()));
    w.endApplication(true);
}

void LayoutTest::textBoxesForAScreenReader()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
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
        QCOMPARE(bool(a11y->state().editable), !b.readOnly);
        QCOMPARE(a11y->text(QAccessible::Value), edit->text());
        QAccessibleTextInterface *text = a11y->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), edit->text());
    }
    w.endApplication(true);
}

void LayoutTest::treeCellsForAScreenReader()
{
    Setup s;
    MainWindow w(realFileSystem(), s.project);
    showAndActivate(w);
    child<QTabWidget>(w, "tabMain")->setCurrentIndex(1);
    QTRY_VERIFY(w.treeBuilt());
    auto *view = child<QTreeView>(w, "trvFiles");
    auto *model = qobject_cast<FileTreeModel *>(view->model());
    int fileA = -1;
    for (int id = 0; id < w.fileTree().count(); ++id)
        if (w.fileTree().fullPath(id) == QStringLiteral("a.txt"))
            fileA = id;
    QVERIFY(fileA >= 0);
    const QModelIndex index = model->indexOf(fileA);
    auto cell = [&]() -> QAccessibleInterface * {
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(view);
        for (int i = 0; i < tree->childCount(); ++i)
            if (QAccessibleInterface *c = tree->child(i); c && c->text(QAccessible::Name) == QStringLiteral("a.txt"))
                return c;
        return nullptr;
    };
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
        w.fileTree().setCopyState(fileA, state);
        QCOMPARE(cell()->text(QAccessible::Description), words);
    }
    w.endApplication(true);
}

void LayoutTest::qtTextsAreGerman()
{
    QVERIFY2(installGermanTranslations(*QCoreApplication::instance()), "qtbase_de is not installed");
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(texts.contains(QStringLiteral("&Rückgängig")) && texts.contains(QStringLiteral("Alles auswählen")),
             qPrintable(texts.join(QStringLiteral(", "))));
}

QTEST_MAIN(LayoutTest)
#include "test_gui_layout.moc"
