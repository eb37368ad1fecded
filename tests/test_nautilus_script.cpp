// SPDX-License-Identifier: GPL-3.0-or-later
// The folder actions of Nautilus and Thunar, run as those file managers run
// them, with a stub "ablagor" on PATH that records the arguments of every start.
#include "testsupport/fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

class TestNautilusScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsOneAblagorPerFolder_data();
    void startsOneAblagorPerFolder();
    void thunarStartsOneAblagorPerFolder_data();
    void thunarStartsOneAblagorPerFolder();

private:
    QString m_stubFolder;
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

// Puts the stub into tree's bin/ and returns what PATH and ABLAGOR_RECORD must be.
QProcessEnvironment stubEnvironment(TempTree &tree, const QString &record)
{
    const QString stub = tree.createFile(QStringLiteral("bin/ablagor"), kStub);
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), tree.path(QStringLiteral("bin:")) + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("ABLAGOR_RECORD"), record);
    return env;
}

// The starts run in the background: wait for them, then make sure no more come.
void expectStarts(const QString &record, const QStringList &folders)
{
    QList<QStringList> want;
    for (const QString &folder : folders)
        want.append(QStringList{folder});
    std::sort(want.begin(), want.end());
    QTRY_COMPARE(recordedStarts(record).size(), want.size());
    QTest::qWait(200);
    QCOMPARE(recordedStarts(record), want);
}

// What GLib's g_shell_quote makes of a path, as Thunar puts it for %F.
QString shellQuoted(const QString &path)
{
    return QLatin1Char('\'') + QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + QLatin1Char('\'');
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

    for (QString &s : selected)
        s.replace(QLatin1Char('@'), tree.path());
    for (QString &e : expected)
        e.replace(QLatin1Char('@'), tree.path());

    QProcess script;
    QProcessEnvironment env = stubEnvironment(tree, record);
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
    expectStarts(record, expected);
}

void TestNautilusScript::thunarStartsOneAblagorPerFolder_data()
{
    QTest::addColumn<QStringList>("selected");  // folders below the fixture's root
    QTest::newRow("one folder") << QStringList{"Projekt A"};
    QTest::newRow("three folders, odd names")
        << QStringList{"Projekt A", "it's \"quoted\" $HOME `x`", "zwei\nZeilen", "-style"};
}

// Thunar puts every selected path, quoted, for %F and runs the command
// without a shell of its own: here /bin/sh splits it as GLib's parser would.
void TestNautilusScript::thunarStartsOneAblagorPerFolder()
{
    QFETCH(QStringList, selected);
    QXmlStreamReader xml(TempTree::readAll(QStringLiteral(ABLAGOR_PACKAGING_DIR "/thunar-uca-ablagor.xml")));
    QString command;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"command")
            command = xml.readElementText();
    QVERIFY2(command.contains(QStringLiteral("%F")), qPrintable(command));

    TempTree tree;
    QVERIFY2(tree.isValid(), qPrintable(tree.errorString()));
    const QString record = tree.createDir(QStringLiteral("record"));
    QStringList folders, quoted;
    for (const QString &name : selected) {
        folders << tree.createDir(name);
        quoted << shellQuoted(folders.last());
    }
    QProcess thunar;
    thunar.setProcessEnvironment(stubEnvironment(tree, record));
    thunar.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec ") + command.replace(QStringLiteral("%F"), quoted.join(QLatin1Char(' ')))});
    QVERIFY(thunar.waitForFinished(10000));
    QCOMPARE(thunar.exitCode(), 0);
    expectStarts(record, folders);
}

QTEST_GUILESS_MAIN(TestNautilusScript)
#include "test_nautilus_script.moc"
