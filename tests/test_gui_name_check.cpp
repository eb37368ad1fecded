// SPDX-License-Identifier: GPL-3.0-or-later
// The box before anything is copied, on the Samba share: for each kind of
// name a Windows server cannot hold (a table of cases), the name is marked in
// the tree with the warning and its reason, the box lists it, "Revisionieren
// ohne diese" makes the version without it and reports it, "Abbrechen" makes
// nothing; the list stops at 10 names. The Optionen tab shows what the
// share can store. Pictures of the line and the box for a person to look at.
#include "app/FileTreeModel.h"
#include "app/MainWindow.h"
#include "foundation/LoginName.h"
#include "testsupport/fixture.h"
#include "testsupport/guiSupport.h"
#include "testsupport/layoutCheck.h"
#include "testsupport/sambaShare.h"
#include "testsupport/treeSupport.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

namespace {

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void showAndActivate(MainWindow &w)
{
    QSignalSpy activated(&w, &MainWindow::activated);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(activated.count() >= 1);
}

// The model index of a tree node, by walking its chain of folders.
QModelIndex indexOf(QAbstractItemModel &model, const FileTree &tree, int id)
{
    if (id < 0)
        return QModelIndex();
    const QModelIndex parent = indexOf(model, tree, tree.node(id).parent);
    return model.index(tree.node(id).row, 0, parent);
}

}  // namespace

class NameCheckBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void eachKindOfName_data();
    void eachKindOfName();
    void atMostTenAreListed();
    void boxAndLineAsShown();

private:
    struct Project {
        TempTree disk;
        TempSettings settings;
        QString path;
    };
    // A project "Web" with ok.txt and the given entries ("/" makes folders), versions on the share.
    std::unique_ptr<Project> makeProject(const QStringList &entries);

    SambaShare m_server;
    QString m_revisions;  // on the share
    int m_projects = 0;
};

void NameCheckBoxTest::initTestCase()
{
    START_SHARE_OR_SKIP(m_server, false);
    m_revisions = m_server.mount() + QStringLiteral("/Revisionen");
    QVERIFY(QDir().mkpath(m_revisions));
}

void NameCheckBoxTest::cleanupTestCase()
{
    m_server.stop();
}

std::unique_ptr<NameCheckBoxTest::Project> NameCheckBoxTest::makeProject(const QStringList &entries)
{
    auto p = std::make_unique<Project>();
    // Each project its own name, so each has a repository of its own on the share.
    const QString name = QStringLiteral("Web%1").arg(++m_projects);
    p->path = p->disk.createDir(QStringLiteral("src/") + name);
    p->disk.createFile(QStringLiteral("src/") + name + QStringLiteral("/ok.txt"), "ok");
    for (const QString &entry : entries)
        p->disk.createFile(QStringLiteral("src/") + name + QLatin1Char('/') + entry, "x");
    p->settings.write(QStringLiteral("pathSourceRoot"), p->disk.path(QStringLiteral("src")));
    p->settings.write(QStringLiteral("pathRevisionRoot"), m_revisions);
    return p;
}

void NameCheckBoxTest::eachKindOfName_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("listed");  // the entry the box names
    QTest::addColumn<QString>("reason");  // part of its reason
    QTest::addColumn<bool>("goOn");       // answered "Revisionieren ohne diese", else "Abbrechen"

    bool goOn = true;
    for (const char *c : {"\\", ":", "*", "?", "\"", "<", ">", "|"}) {
        const QString name = QStringLiteral("a%1b.txt").arg(c);
        QTest::addRow("%s", qPrintable(name))
            << QStringList{name} << name << QStringLiteral("„%1“").arg(QLatin1String(c)) << goOn;
        goOn = !goOn;
    }
    QTest::newRow("control character") << QStringList{"tab\there.txt"} << "tab\there.txt"
                                       << "Steuerzeichen" << true;
    QTest::newRow("trailing dot") << QStringList{"bericht."} << "bericht."
                                  << "Punkt" << false;
    QTest::newRow("trailing blank") << QStringList{"bericht "} << "bericht "
                                    << "Leerzeichen" << true;
    QTest::newRow("CON") << QStringList{"CON"} << "CON"
                         << "reservierter Gerätename" << false;
    QTest::newRow("aux.txt") << QStringList{"aux.txt"} << "aux.txt"
                             << "„AUX“" << true;
    QTest::newRow("com7.log") << QStringList{"com7.log"} << "com7.log"
                              << "„COM7“" << false;
    QTest::newRow("LPT1") << QStringList{"LPT1"} << "LPT1"
                          << "„LPT1“" << true;
    QTest::newRow("case twins") << QStringList{"Notiz.txt", "notiz.txt"} << "notiz.txt"
                                << "„Notiz.txt“" << true;
    QTest::newRow("folder twins") << QStringList{"Bilder/a.png", "bilder/b.png"} << "bilder"
                                  << "„Bilder“" << false;
    // 30 folders of 8 characters below a version folder on the share: far over 260.
    const QString deep = QStringList(30, QStringLiteral("abschnit")).join(QLatin1Char('/'));
    QTest::newRow("path over 260") << QStringList{deep + QStringLiteral("/a.txt")} << QString() << "260" << true;
}

void NameCheckBoxTest::eachKindOfName()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, listed);
    QFETCH(QString, reason);
    QFETCH(bool, goOn);
    const std::unique_ptr<Project> p = makeProject(entries);
    MessageCatcher messages;
    messages.answer = goOn;
    MainWindow w(realFileSystem(), p->path);
    showAndActivate(w);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));

    QCOMPARE(messages.questions.size(), 1);
    const QString box = messages.questions[0].text;
    QVERIFY2(box.startsWith(QStringLiteral("Einen Namen kann das Ziel nicht so speichern, wie er ist:\n\n  ")),
             qPrintable(box));
    QVERIFY2(box.contains(reason), qPrintable(box));
    QVERIFY2(!box.contains(QStringLiteral("ok.txt")), qPrintable(box));
    // Marked in the tree: the warning, and the reason as its tooltip.
    FileTree &tree = w.fileTree();
    int marked = -1;
    for (int i = 0; i < tree.count(); ++i) {
        if (!tree.unstorableReason(i).isEmpty())
            marked = i;
    }
    QVERIFY(marked >= 0);
    if (!listed.isEmpty())
        QCOMPARE(tree.fullPath(marked), listed);
    QVERIFY2(box.contains(QStringLiteral("  ") + displayText(tree.fullPath(marked)) + QStringLiteral(": ")),
             qPrintable(box));
    auto *model = child<QTreeView>(w, "trvFiles")->model();
    const QModelIndex index = indexOf(*model, tree, marked);
    QVERIFY2(model->data(index, Qt::ToolTipRole).toString().contains(reason), qPrintable(tree.fullPath(marked)));
    QVERIFY(!model->data(index, Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(model->data(index, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
             QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16).toImage());

    const QString repository = m_server.serverSide() + QStringLiteral("/Revisionen/") + p->path.section('/', -1);
    if (!goOn) {
        // Nothing made, the window as before the run.
        QVERIFY(messages.records.isEmpty());
        QVERIFY(!QFileInfo::exists(repository));
        QVERIFY(child<QPushButton>(w, "cmdStart")->isEnabled());
        QCOMPARE(w.phase(), MainWindow::Phase::Built);
        w.endApplication(true);
        return;
    }
    // Made without it, and the result says so.
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].title, QStringLiteral("Backup unvollständig"));
    QVERIFY2(messages.records[0].text.contains(reason), qPrintable(messages.records[0].text));
    const QString version = repository + QStringLiteral("/001_") + loginName();
    QStringList stored = namesIn(version);
    stored.removeAll(QStringLiteral(".ablagor-unvollstaendig"));
    QStringList expected{QStringLiteral("ok.txt")};
    for (const QString &entry : entries) {
        const QString top = entry.section('/', 0, 0);
        if (top != listed && !listed.isEmpty() && !expected.contains(top))
            expected << top;
    }
    if (listed.isEmpty())  // the deep folder is made down to where its path is too long
        expected << entries.first().section('/', 0, 0);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(stored, expected);
    QVERIFY(QFileInfo::exists(version + QStringLiteral("/.ablagor-unvollstaendig")));
    w.endApplication(true);
}

void NameCheckBoxTest::atMostTenAreListed()
{
    QStringList entries;
    for (int i = 1; i <= 13; ++i)
        entries << QStringLiteral("frage%1?.txt").arg(i, 2, 10, QLatin1Char('0'));
    const std::unique_ptr<Project> p = makeProject(entries);
    MessageCatcher messages;
    MainWindow w(realFileSystem(), p->path);
    showAndActivate(w);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(messages.questions.size(), 1);
    const QString box = messages.questions[0].text;
    QVERIFY2(box.startsWith(QStringLiteral("13 Namen kann das Ziel nicht so speichern, wie sie sind:")),
             qPrintable(box));
    QCOMPARE(box.count(QStringLiteral("?.txt: ")), 10);
    QVERIFY(box.contains(QStringLiteral("frage10?.txt")));
    QVERIFY(!box.contains(QStringLiteral("frage11?.txt")));
    QVERIFY2(box.contains(QStringLiteral("\n  … und 3 weitere\n")), qPrintable(box));
    w.endApplication(true);
}

void NameCheckBoxTest::boxAndLineAsShown()
{
    const std::unique_ptr<Project> p = makeProject({QStringLiteral("Angebot: Entwurf.docx"), QStringLiteral("aux.txt"),
                                                    QStringLiteral("Notiz.txt"), QStringLiteral("notiz.txt")});
    MessageCatcher messages;
    setQuestionHook({});  // the real box, to be looked at and laid out
    MainWindow w(realFileSystem(), p->path);
    showAndActivate(w);

    // The Optionen line, once the probe is done.
    auto *tabs = child<QTabWidget>(w, "tabMain");
    tabs->setCurrentIndex(3);
    auto *line = child<QLabel>(w, "lblTarget");
    QTRY_VERIFY_WITH_TIMEOUT(!line->text().isEmpty(), 20000);
    QVERIFY2(line->text().startsWith(QStringLiteral("Ziel: Netzlaufwerk · ohne Groß-/Kleinschreibung · ")),
             qPrintable(line->text()));
    QVERIFY2(line->text().contains(QStringLiteral("keine Verknüpfungen")), qPrintable(line->text()));
    QVERIFY2(line->text().contains(QStringLiteral("Namen bis 255 Zeichen")), qPrintable(line->text()));
    const LayoutReport options = checkLayout(*tabs->widget(3));
    QVERIFY(options.controls.contains(QStringLiteral("lblTarget")));
    QVERIFY_NO_LAYOUT_FAULTS(options);
    screenshot(w, QStringLiteral("optionen-ziel-freigabe"));

    QString text;
    LayoutReport boxLayout;
    whenModal(
        [&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box) {
                closeModal(modal);
                return;
            }
            text = box->text();
            boxLayout = checkLayout(*box);
            screenshot(*box, QStringLiteral("vor-dem-kopieren"));
            QPushButton *goOn = nullptr;
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == QStringLiteral("Revisionieren ohne diese"))
                    goOn = qobject_cast<QPushButton *>(b);
            }
            QVERIFY(goOn);
            QCOMPARE(box->defaultButton(), goOn);
            goOn->click();
        },
        20000);
    child<QPushButton>(w, "cmdStart")->click();
    QVERIFY(waitUntilIdle(w));
    QVERIFY2(text.startsWith(QStringLiteral("3 Namen kann das Ziel nicht so speichern, wie sie sind:")),
             qPrintable(text));
    QVERIFY_NO_LAYOUT_FAULTS(boxLayout);
    QCOMPARE(messages.records.size(), 1);
    QCOMPARE(messages.records[0].title, QStringLiteral("Backup unvollständig"));
    w.endApplication(true);
}

QTEST_MAIN(NameCheckBoxTest)
#include "test_gui_name_check.moc"
