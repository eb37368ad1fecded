// The Nautilus script, run as Nautilus runs it, with a stub "ablagor" on PATH
// that records the arguments of every start.
#include "testsupport/fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>

class TestNautilusScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsOneAblagorPerFolder_data();
    void startsOneAblagorPerFolder();
};

namespace {

// Each start of the stub leaves one file: its arguments, each ended by NUL.
const QByteArray kStub = QByteArrayLiteral("#!/bin/sh\n"
                                           "f=$(mktemp \"$ABLAGOR_RECORD/call.XXXXXX\")\n"
                                           "printf '%s\\0' \"$@\" > \"$f.part\"\n"
                                           "mv \"$f.part\" \"$f.args\"\n");

QList<QStringList> recordedStarts(const QString &folder)
{
    QList<QStringList> starts;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.args")}, QDir::Files);
    for (const QString &name : files) {
        QList<QByteArray> parts = TempTree::readAll(folder + QLatin1Char('/') + name).split('\0');
        parts.removeLast();  // after the last NUL
        QStringList args;
        for (const QByteArray &part : parts)
            args.append(QString::fromUtf8(part));
        starts.append(args);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

}  // namespace

void TestNautilusScript::startsOneAblagorPerFolder_data()
{
    // Names relative to the open folder "view", as Nautilus passes them; "@"
    // stands for the fixture's root in absolute paths and in the expectation.
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two folders, one name with a newline")
        << QStringList{"Projekt A", "zwei\nZeilen"} << QStringList{"@/view/Projekt A", "@/view/zwei\nZeilen"};
    QTest::newRow("name ending in a newline") << QStringList{"ende\n"} << QStringList{"@/view/ende\n"};
    QTest::newRow("name like a Qt option") << QStringList{"-style"} << QStringList{"@/view/-style"};
    QTest::newRow("nothing selected") << QStringList{} << QStringList{"@/view"};
    QTest::newRow("files stand for their folder, once")
        << QStringList{"notiz.txt", "Projekt A", "zwei.txt"} << QStringList{"@/view", "@/view/Projekt A"};
    QTest::newRow("absolute paths from a search") << QStringList{"@/elsewhere/Ordner", "@/elsewhere/datei.txt"}
                                                  << QStringList{"@/elsewhere", "@/elsewhere/Ordner"};
}

void TestNautilusScript::startsOneAblagorPerFolder()
{
    QFETCH(QStringList, selected);
    QFETCH(QStringList, expected);

    TempTree tree;
    QVERIFY2(tree.isValid(), qPrintable(tree.errorString()));
    for (const char *folder : {"view/Projekt A", "view/zwei\nZeilen", "view/ende\n", "view/-style", "elsewhere/Ordner"})
        tree.createDir(QString::fromUtf8(folder));
    tree.createFile(QStringLiteral("view/notiz.txt"));
    tree.createFile(QStringLiteral("view/zwei.txt"));
    tree.createFile(QStringLiteral("elsewhere/datei.txt"));
    const QString record = tree.createDir(QStringLiteral("record"));
    const QString stub = tree.createFile(QStringLiteral("bin/ablagor"), kStub);
    QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    for (QString &s : selected)
        s.replace(QLatin1Char('@'), tree.path());
    for (QString &e : expected)
        e.replace(QLatin1Char('@'), tree.path());

    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), tree.path(QStringLiteral("bin:")) + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("ABLAGOR_RECORD"), record);
    env.insert(QStringLiteral("NAUTILUS_SCRIPT_CURRENT_URI"),
               QUrl::fromLocalFile(tree.path(QStringLiteral("view"))).toString(QUrl::FullyEncoded));
    // What Nautilus also sets; a newline in a name makes this list useless.
    QString lines;
    for (const QString &s : selected)
        lines += (s.startsWith(QLatin1Char('/')) ? s : tree.path(QStringLiteral("view/")) + s) + QLatin1Char('\n');
    env.insert(QStringLiteral("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS"), lines);
    // The shell must find the working folder itself, as it does under Nautilus.
    env.remove(QStringLiteral("PWD"));
    script.setProcessEnvironment(env);
    script.setWorkingDirectory(tree.path(QStringLiteral("view")));
    script.start(QStringLiteral("/bin/sh"),
                 QStringList{QStringLiteral(ABLAGOR_PACKAGING_DIR "/nautilus-ablagor.sh")} + selected);
    QVERIFY(script.waitForFinished(10000));
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 0);

    QList<QStringList> want;
    for (const QString &folder : expected)
        want.append(QStringList{folder});
    std::sort(want.begin(), want.end());
    // The starts run in the background: wait for them, then make sure no more come.
    QTRY_COMPARE(recordedStarts(record).size(), want.size());
    QTest::qWait(200);
    QCOMPARE(recordedStarts(record), want);
}

QTEST_GUILESS_MAIN(TestNautilusScript)
#include "test_nautilus_script.moc"
