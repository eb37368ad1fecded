// SPDX-License-Identifier: GPL-3.0-or-later
// The check before anything is copied: which included names a target cannot
// store as it is, by kind of name and kind of target (a table of cases); a
// run that leaves them out, reports each with its reason and stays
// incomplete; and the command line on the Samba share, which lists them on
// stderr, goes on without them and exits with 1.
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "run/NameCheck.h"
#include "run/RevisionRun.h"
#include "run/RunTexts.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"
#include "testsupport/memoryFs.h"
#include "testsupport/sambaShare.h"
#include "testsupport/treeSupport.h"
#include "testsupport/verifyResult.h"
#include "tree/FileSelection.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(TargetFacts)

namespace {

TargetFacts localDisk()
{
    TargetFacts f;
    f.probed = true;
    return f;
}

TargetFacts share()
{
    TargetFacts f = localDisk();
    f.share = true;
    f.ignoresCase = true;
    return f;
}

TargetFacts caseBlindDisk()  // a local disk that folds case (a FAT stick), no share
{
    TargetFacts f = localDisk();
    f.ignoresCase = true;
    return f;
}

TargetFacts shareKeepingCase()  // Samba with "case sensitive = yes": Windows rules all the same
{
    TargetFacts f = localDisk();
    f.share = true;
    return f;
}

// name -> reason, for every name the check found.
QMap<QString, QString> found(const FileTree &tree, const std::vector<UnstorableName> &names)
{
    QMap<QString, QString> map;
    for (const UnstorableName &n : names)
        map.insert(tree.fullPath(n.node), n.reason);
    return map;
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class TestNameCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesByTarget_data();
    void namesByTarget();
    void nameOfExactlyTheLimit_data();
    void nameOfExactlyTheLimit();
    void versionNameOfExactlyTheLimit_data();
    void versionNameOfExactlyTheLimit();
    void uncheckedNamesAreNotLookedAt();
    void runLeavesThemOutAndReportsThem();
    void commandLineGoesOnWithout();
};

void TestNameCheck::namesByTarget_data()
{
    QTest::addColumn<QStringList>("files");  // made in the project ("/" makes folders)
    QTest::addColumn<TargetFacts>("facts");
    QTest::addColumn<QStringList>("flagged");  // the paths the check names
    QTest::addColumn<QString>("reasonPart");   // in the reason of the first of them

    const QStringList odd{"a\\b.txt", "a:b.txt", "a*b.txt", "a?b.txt", "a\"b.txt", "a<b.txt", "a>b.txt", "a|b.txt"};
    for (const QString &name : odd) {
        const QString c = name.mid(1, 1);
        QTest::addRow("%s on the share", qPrintable(name))
            << QStringList{name, "ok.txt"} << share() << QStringList{name} << QStringLiteral("„%1“").arg(c);
    }
    QTest::newRow("control character") << QStringList{"a\tb.txt", "ok.txt"} << share() << QStringList{"a\tb.txt"}
                                       << "Steuerzeichen";
    QTest::newRow("trailing dot") << QStringList{"notes.", "ok.txt"} << share() << QStringList{"notes."} << "Punkt";
    QTest::newRow("trailing blank") << QStringList{"notes ", "ok.txt"} << share() << QStringList{"notes "}
                                    << "Leerzeichen";
    QTest::newRow("reserved names") << QStringList{"CON",      "aux.txt", "Nul.tar.gz", "com1",  "LPT9.log",
                                                   "prn .txt", "COM0",    "CONSOLE",    "LPT10", "auxiliary.txt"}
                                    << share()
                                    << QStringList{"aux.txt", "com1", "CON", "LPT9.log", "Nul.tar.gz", "prn .txt"}
                                    << "reservierter Gerätename";
    // Of names that differ only in case, the first in the tree's order is kept ("*": the others).
    QTest::newRow("case twins, files") << QStringList{"Readme.txt", "README.txt", "readme.TXT", "other.txt"}
                                       << caseBlindDisk() << QStringList{"*"} << "Groß-/Kleinschreibung";
    // A folder comes before the files of its folder: it is kept, the file is not.
    QTest::newRow("case twins, folder and file")
        << QStringList{"Docs/a.txt", "docs"} << share() << QStringList{"docs"} << "„Docs“";
    QTest::newRow("case twins, folder with contents") << QStringList{"Bilder/a.png", "bilder/b.png", "bilder/c.png"}
                                                      << share() << QStringList{"bilder"} << "Groß-/Kleinschreibung";
    QTest::newRow("case twins in different folders")
        << QStringList{"x/a.txt", "y/A.txt"} << share() << QStringList{} << QString();
    QTest::newRow("twins on a share that keeps case")
        << QStringList{"Readme.txt", "readme.txt"} << shareKeepingCase() << QStringList{"*"} << "Groß-/Kleinschreibung";
    QTest::newRow("odd names on a local disk")
        << (odd + QStringList{"CON", "notes.", "Readme", "README"}) << localDisk() << QStringList{} << QString();
    QTest::newRow("odd names on a case-blind disk")
        << QStringList{"a?b.txt"} << caseBlindDisk() << QStringList{"a?b.txt"} << "„?“";
    // 40 folders of 6 characters: 280 characters below the version folder.
    QString deep;
    for (int i = 0; i < 40; ++i)
        deep += QStringLiteral("ordner/");
    // The version folder is 38 characters: the 32nd folder reaches 262, the one before 255.
    const QString over = QStringList(32, QStringLiteral("ordner")).join(QLatin1Char('/'));
    QTest::newRow("path over 260") << QStringList{deep + "a.txt", "ok.txt"} << share() << QStringList{over} << "262";
    QTest::newRow("long path on a local disk")
        << QStringList{deep + "a.txt"} << localDisk() << QStringList{} << QString();
    TargetFacts shortNames = localDisk();
    shortNames.nameMax = 20;
    QTest::newRow("name longer than the target keeps")
        << QStringList{"a-name-of-25-characters.x", "short.txt"} << shortNames
        << QStringList{"a-name-of-25-characters.x"} << "25 Byte";
}

void TestNameCheck::namesByTarget()
{
    QFETCH(QStringList, files);
    QFETCH(TargetFacts, facts);
    QFETCH(QStringList, flagged);
    QFETCH(QString, reasonPart);

    TempTree disk;
    QVERIFY(disk.isValid());
    for (const QString &file : files)
        disk.createFile(QStringLiteral("p/") + file, "x");
    PosixFileSystem fs;
    FileTree tree;
    QVERIFY(buildFileTree(tree, fs, disk.path(QStringLiteral("p")), false, {}).result == BuildResult::Done);
    // The version folder as a run on a share would name it: 38 characters.
    const QString version = QStringLiteral("/mnt/server/Revisionen/Web/001_mmuster");
    const QMap<QString, QString> names = found(tree, findUnstorableNames(tree, facts, version));
    if (flagged == QStringList{"*"}) {
        // The twins of the first of them in tree order ("other.txt" has none).
        flagged.clear();
        QString first;
        for (int i = 0; i < tree.count(); ++i) {
            const QString name = tree.name(i);
            if (name.startsWith(QLatin1String("other")))
                continue;
            if (first.isEmpty())
                first = name;
            else
                flagged << name;
        }
        QVERIFY(names.value(flagged.first()).contains(QStringLiteral("„%1“").arg(first)));
    }
    QStringList paths = names.keys();
    std::sort(flagged.begin(), flagged.end());
    QCOMPARE(paths, flagged);
    if (!flagged.isEmpty())
        QVERIFY2(names.value(flagged.first()).contains(reasonPart), qPrintable(names.value(flagged.first())));
}

void TestNameCheck::nameOfExactlyTheLimit_data()
{
    // Against a limit of 20 bytes: a name of exactly 20 bytes on disk is
    // stored, one of 21 is not, however many characters either has (an
    // umlaut takes two bytes, an emoji four, a byte that is no UTF-8 one).
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("refused");
    const QByteArray umlaut("\xc3\xa4");
    const QByteArray emoji("\xf0\x9f\x98\x80");
    QTest::newRow("plain, 20 bytes") << QByteArray(20, 'a') << false;
    QTest::newRow("plain, 21 bytes") << QByteArray(21, 'a') << true;
    QTest::newRow("umlauts, 20 bytes in 10 characters") << umlaut.repeated(10) << false;
    QTest::newRow("umlauts, 21 bytes in 11 characters") << umlaut.repeated(10) + "x" << true;
    QTest::newRow("one umlaut, 21 bytes in 20 characters") << umlaut + QByteArray(19, 'a') << true;
    QTest::newRow("emoji, 20 bytes in 10 UTF-16 units") << emoji.repeated(5) << false;
    QTest::newRow("emoji, 21 bytes in 11 UTF-16 units") << emoji.repeated(5) + "x" << true;
    QTest::newRow("not UTF-8, 20 bytes") << QByteArray(10, '\xe9') + QByteArray(10, 'a') << false;
    QTest::newRow("not UTF-8, 21 bytes") << QByteArray(11, '\xe9') + QByteArray(10, 'a') << true;
}

void TestNameCheck::nameOfExactlyTheLimit()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, refused);
    TempTree disk;
    const QByteArray project = toNativePath(disk.createDir(QStringLiteral("p")));
    const int fd = ::open((project + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    PosixFileSystem fs;
    FileTree tree;
    QVERIFY(buildFileTree(tree, fs, fromNativePath(project), false, {}).result == BuildResult::Done);
    QCOMPARE(tree.count(), 1);
    TargetFacts facts = localDisk();
    facts.nameMax = 20;
    const std::vector<UnstorableName> names = findUnstorableNames(tree, facts, QStringLiteral("/rev/p/001_anna"));
    QCOMPARE(names.size(), size_t(refused ? 1 : 0));
    if (refused)
        QCOMPARE(names.front().reason, QStringLiteral("Der Name ist 21 Byte lang; das Ziel speichert höchstens 20."));
}

void TestNameCheck::versionNameOfExactlyTheLimit_data()
{
    // The version folder's own name ("001_USER_COMMENT") against the limit of
    // the repository's file system, in bytes: the user's name is taken as it
    // is, so it may hold more bytes than characters.
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain, exactly") << "anna" << qint64(14) << false;  // 001_anna_stand
    QTest::newRow("plain, one byte over") << "anna" << qint64(13) << true;
    QTest::newRow("umlaut, exactly") << "jürgen" << qint64(17) << false;  // 16 characters
    QTest::newRow("umlaut, one byte over") << "jürgen" << qint64(16) << true;
    QTest::newRow("emoji, exactly") << "😀" << qint64(14) << false;  // 12 UTF-16 units
    QTest::newRow("emoji, one byte over") << "😀" << qint64(13) << true;
}

void TestNameCheck::versionNameOfExactlyTheLimit()
{
    QFETCH(QString, user);
    QFETCH(qint64, limit);
    QFETCH(bool, refused);
    TempTree root;
    root.createFile(QStringLiteral("src/web/index.html"), "<p>");
    ProjectContext c;
    c.pathSourceRoot = root.path(QStringLiteral("src"));
    c.pathSource = root.path(QStringLiteral("src/web"));
    c.pathRevisionRoot = root.createDir(QStringLiteral("rev"));
    c.user = user;
    c.comment = QStringLiteral("Stand");
    c.pathRevision = makeRevisionPath(QStringLiteral("1"), user, c.comment);
    InjectingFs fs;
    fs.nameLimit = limit;
    const std::optional<RunSummary> refusal = RevisionRun(fs, c).refusal();
    QCOMPARE(refusal.has_value(), refused);
    if (refused)
        QCOMPARE(refusal->text, RunTexts::commentTooLong().arg(limit));
}

void TestNameCheck::uncheckedNamesAreNotLookedAt()
{
    TempTree disk;
    disk.createFile(QStringLiteral("p/a?b.txt"), "x");
    disk.createFile(QStringLiteral("p/skip/CON"), "x");
    disk.createFile(QStringLiteral("p/ok.txt"), "x");
    PosixFileSystem fs;
    FileTree tree;
    QVERIFY(buildFileTree(tree, fs, disk.path(QStringLiteral("p")), false, {}).result == BuildResult::Done);
    tree.setChecked(nodeByPath(tree, QStringLiteral("a?b.txt")), false);
    tree.setChecked(nodeByPath(tree, QStringLiteral("skip")), false);
    QVERIFY(findUnstorableNames(tree, share(), QStringLiteral("/v")).empty());
}

void TestNameCheck::runLeavesThemOutAndReportsThem()
{
    // In memory, where every name could be stored: the check alone leaves them out.
    MemoryFs fs;
    fs.targetFacts = share();
    fs.addFile(QStringLiteral("/src/Web/ok.txt"), "ok");
    fs.addFile(QStringLiteral("/src/Web/what?.txt"), "q");
    fs.addFile(QStringLiteral("/src/Web/Bilder/a.png"), "a");
    fs.addFile(QStringLiteral("/src/Web/bilder/b.png"), "b");
    fs.addFile(QStringLiteral("/src/Web/aux.txt"), "aux");
    fs.addFolder(QStringLiteral("/rev"));
    ProjectContext c;
    c.pathSource = QStringLiteral("/src/Web");
    c.pathSourceRoot = QStringLiteral("/src");
    c.pathRevisionRoot = QStringLiteral("/rev");
    c.user = QStringLiteral("mmuster");
    c.nextVersion = QStringLiteral("1");
    c.pathRevision = QStringLiteral("001_mmuster");
    FileTree tree;
    QVERIFY(buildFileTree(tree, fs, c.pathSource, false, {}).result == BuildResult::Done);
    RevisionRun run(fs, c);
    const std::vector<UnstorableName> names = run.markUnstorableNames(tree, fs.probeTarget(QStringLiteral("/rev")));
    QCOMPARE(found(tree, names).keys(), (QStringList{"aux.txt", "bilder", "what?.txt"}));
    QVERIFY(!tree.unstorableReason(nodeByPath(tree, QStringLiteral("bilder"))).isEmpty());
    QVERIFY(tree.unstorableReason(nodeByPath(tree, QStringLiteral("ok.txt"))).isEmpty());

    QVERIFY_RESULT(run.reserve());
    const CopyReport report = run.copy(tree, {});
    QVERIFY(!report.complete());
    // The folder and what is below it, the two files: each not saved, with its reason.
    QStringList failed;
    for (const CopyFailure &f : report.allFailures)
        failed << f.path;
    QCOMPARE(failed, (QStringList{"bilder", "bilder/b.png", "aux.txt", "what?.txt"}));
    QVERIFY(report.allFailures[0].reason.contains(QStringLiteral("Groß-/Kleinschreibung")));
    QVERIFY(report.allFailures[2].reason.contains(QStringLiteral("reservierter Gerätename")));
    QCOMPARE(tree.node(nodeByPath(tree, QStringLiteral("what?.txt"))).copyState, CopyState::Failed);
    QCOMPARE(fs.contents(QStringLiteral("/rev/Web/001_mmuster")),
             (QStringList{".ablagor-unvollstaendig", "Bilder/", "Bilder/a.png", "ok.txt"}));
    // The marker names them as missing.
    const QByteArray marker = fs.content(QStringLiteral("/rev/Web/001_mmuster/.ablagor-unvollstaendig"));
    QVERIFY(marker.contains("what?.txt"));
    QVERIFY(marker.contains("aux.txt"));
    // A second look starts afresh: nothing is marked once the names are unticked.
    tree.setChecked(nodeByPath(tree, QStringLiteral("what?.txt")), false);
    tree.setChecked(nodeByPath(tree, QStringLiteral("aux.txt")), false);
    tree.setChecked(nodeByPath(tree, QStringLiteral("bilder")), false);
    QVERIFY(run.markUnstorableNames(tree, share()).empty());
    QVERIFY(!tree.hasUnstorable());
}

void TestNameCheck::commandLineGoesOnWithout()
{
    SambaShare server;
    START_SHARE_OR_SKIP(server, false);
    const QString revisions = server.mount() + QStringLiteral("/Revisionen");
    QVERIFY(QDir().mkpath(revisions));

    TempTree disk;
    const QString config = disk.createDir(QStringLiteral("config"));
    const QString project = disk.createDir(QStringLiteral("src/Web"));
    disk.createFile(QStringLiteral("src/Web/index.html"), "<html>");
    disk.createFile(QStringLiteral("src/Web/frage?.txt"), "?");
    disk.createFile(QStringLiteral("src/Web/CON"), "con");
    disk.createFile(QStringLiteral("src/Web/Notiz.txt"), "1");
    disk.createFile(QStringLiteral("src/Web/notiz.txt"), "2");
    {
        QSettings s(config + QStringLiteral("/backup.ini"), QSettings::IniFormat);
        s.setValue(QStringLiteral("settings/pathRevisionRoot"), revisions);
        s.setValue(QStringLiteral("settings/pathSourceRoot"), disk.path(QStringLiteral("src")));
        s.setValue(QStringLiteral("settings/excludeFolder"), QStringLiteral("0"));
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("ABLAGOR_BINARY"), {QStringLiteral("--make-version"), project});
    QVERIFY(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.startsWith(QStringLiteral("3 Namen kann das Ziel nicht so speichern, wie sie sind:\n")),
             qPrintable(err));
    for (const QString &name : {QStringLiteral("frage?.txt"), QStringLiteral("CON"), QStringLiteral("notiz.txt")})
        QVERIFY2(err.contains(QStringLiteral("  ") + name + QStringLiteral(": ")), qPrintable(err));
    const QString version = revisions + QStringLiteral("/Web/001_") + loginName();
    QCOMPARE(out, version);
    // Saved without them, and marked as incomplete.
    QCOMPARE(namesIn(server.serverSide() + QStringLiteral("/Revisionen/Web/001_") + loginName()),
             (QStringList{".ablagor-unvollstaendig", "Notiz.txt", "index.html"}));
    server.stop();
}

QTEST_GUILESS_MAIN(TestNameCheck)
#include "test_name_check.moc"
