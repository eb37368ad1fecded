// SPDX-License-Identifier: GPL-3.0-or-later
// The built program run from a script: --help and --version without a
// display, --make-version (whole, changed-only, refused, incomplete) checked
// on disk, and --list-versions.
#include "repository/VersionRecord.h"
#include "foundation/LoginName.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "run/ScriptedRun.h"
#include "testsupport/fixture.h"
#include "testsupport/injectingFs.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Modification time in seconds given to the fixture files. Tests add 100 or 200 to it to make a
// file count as changed, and makesWholeVersion() expects a copied file to still have it.
constexpr qint64 kT0 = 1700000000;

using Run = ProgramRun;

// Sets exactly this mode, because chmod ignores the umask. The result is not checked.
void makeOpen(const QString &path, int mode = 0755)
{
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void makesWholeVersion();
    void backslashEndsTheName_data();
    void backslashEndsTheName();
    void linkOutOfTheProjectIsNamed();
    void pathsOnStdoutAreExactBytes_data();
    void pathsOnStdoutAreExactBytes();
    void changedOnlyCopiesTheChangedFiles();
    void changedOnlyNightAfterNight();
    void changedOnlyTakesAnotherSizeAsChanged_data();
    void changedOnlyTakesAnotherSizeAsChanged();
    void refusedRunMakesNothing_data();
    void refusedRunMakesNothing();
    void incompleteCopyExitsWithOne();
    void markerThatCannotBeWrittenLeavesNothing();
    void failuresAreToldWithTheirReason_data();
    void failuresAreToldWithTheirReason();
    void listsVersionsNewestFirst();
    void unreadableSettingsAreRefused_data();
    void unreadableSettingsAreRefused();
    void signalStopsTheRun_data();
    void signalStopsTheRun();
    void ignoredHangupStaysIgnored();
    void signalDuringTheProbeLeavesNoProbeFolder();
    void parserSpeaksGerman_data();
    void parserSpeaksGerman();
    void windowWithoutDisplayExplains_data();
    void windowWithoutDisplayExplains();
    void optionsLoadNoWindowLibraries();
    void missingWindowProgramIsExplained();

private:
    Run run(const QStringList &arguments, const QString &workingDir = QStringLiteral("/"),
            const QStringList &runAs = {}, const QString &program = QString());
    void writeSettings(const QString &revisionRoot, const QString &sourceRoot);
    // --make-version of the project with 100 more files, each copy slowed
    // down by strace, started in p (after shellPrefix, a shell's commands,
    // when given) and let run until its first files are copied; the program's id.
    qint64 startSlowRun(QProcess &p, const QString &shellPrefix = QString());
    // The program's environment in p: no display of any kind, the test's settings.
    void withoutDisplay(QProcess &p) const;
    // Whoever runs the tests: root in CI, a developer's own login elsewhere.
    QString user() const { return loginName(); }

    // The three paths below point into this tree and are valid until init() replaces it for the
    // next test.
    std::unique_ptr<TempTree> m_tree;
    QString m_config;
    QString m_project;
    QString m_revisions;
};

void TestCommandLine::init()
{
    // The variable must name the built program. When a check in init() fails, QtTest does not run
    // the test function, so no test goes on without a program.
    QVERIFY(!qEnvironmentVariable("ABLAGOR_BINARY").isEmpty());
    m_tree = std::make_unique<TempTree>();
    QVERIFY(m_tree->isValid());
    // incompleteCopyExitsWithOne() runs the program as nobody and opens the folders below this
    // one. The top folder has to be passable as well, and that happens here.
    makeOpen(m_tree->path());
    m_config = m_tree->createDir(QStringLiteral("config"));
    // Lies beside src and not in it, so versions never become part of a project being saved.
    m_revisions = m_tree->createDir(QStringLiteral("rev"));
    m_project = m_tree->createDir(QStringLiteral("src/web"));
    // One file at the top, one in a subfolder and one in a folder starting with "_", so that tests
    // can tell apart a whole copy, a partial copy and one made with --exclude-underscore.
    m_tree->createFile(QStringLiteral("src/web/index.html"), "<html>", kT0);
    m_tree->createFile(QStringLiteral("src/web/css/site.css"), "body{}", kT0);
    m_tree->createFile(QStringLiteral("src/web/_tmp/cache.bin"), "cache", kT0);
    writeSettings(m_revisions, m_tree->path(QStringLiteral("src")));
}

// The part of a key before the slash becomes the INI section, so all three keys end up under
// [settings]. The program finds the file because its XDG_CONFIG_HOME is m_config.
void TestCommandLine::writeSettings(const QString &revisionRoot, const QString &sourceRoot)
{
    QSettings s(m_config + QStringLiteral("/backup.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("settings/pathRevisionRoot"), revisionRoot);
    s.setValue(QStringLiteral("settings/pathSourceRoot"), sourceRoot);
    // With "0" the underscore folders are saved unless the command line says otherwise.
    // makesWholeVersion() relies on this when it expects _tmp/cache.bin in version 001.
    s.setValue(QStringLiteral("settings/excludeFolder"), QStringLiteral("0"));
    // Puts the file on disk before the program is started to read it.
    s.sync();
}

// Adds this test's own settings folder and temporary tree, so the developer's own settings play no
// part and a test states just what differs.
Run TestCommandLine::run(const QStringList &arguments, const QString &workingDir, const QStringList &runAs,
                         const QString &program)
{
    return runWithoutDisplay(arguments, m_config, m_tree->path(), workingDir, runAs, program);
}

void TestCommandLine::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--version") << "--version"
                               << "Ablagor 1.01\nLizenz: GNU General Public License, Version 3 oder neuer "
                                  "(GPL-3.0-or-later)\n";
    QTest::newRow("--help") << "--help"
                            << "--make-version";
}

void TestCommandLine::helpAndVersionNeedNoDisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, expected);
    const Run r = run({option});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(expected), qPrintable(r.out + r.err));
    // Asking for information must not create anything in the repository.
    QVERIFY(QDir(m_revisions).isEmpty());
}

void TestCommandLine::makesWholeVersion()
{
    // A relative folder is taken from the current folder.
    const Run r = run({QStringLiteral("--make-version"), QStringLiteral("--comment"),
                       QStringLiteral("Nächtlicher Stand"), QStringLiteral("web")},
                      m_tree->path(QStringLiteral("src")));
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The folder name is made of number, login and comment. "Nächtlicher Stand" becomes
    // "naechtlicher_stand": lower case, ä written as ae, the space as an underscore.
    const QString version = m_revisions + QStringLiteral("/web/001_") + user() + QStringLiteral("_naechtlicher_stand");
    // Stdout holds the path of the new version and a newline, nothing else, so a script can take
    // it as it is.
    QCOMPARE(r.out, version + QLatin1Char('\n'));
    QCOMPARE(r.err, QString());  // no progress: stderr is no terminal
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/index.html")), QByteArray("<html>"));
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/css/site.css")), QByteArray("body{}"));
    // The copy keeps the file's time. The --changed-only runs tested below go by such dates.
    QCOMPARE(TempTree::mtimeOf(version + QStringLiteral("/css/site.css")), kT0);
    QVERIFY(QFile::exists(version + QStringLiteral("/_tmp/cache.bin")));

    // --exclude-underscore leaves out the folders starting with "_".
    const Run second = run({QStringLiteral("--make-version"), QStringLiteral("--exclude-underscore"), m_project});
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    // The second version in the same tree gets 002, and without a comment the name ends after the
    // login. Leaving out underscore folders does not make the version a partial one: there is no
    // "_teilbackup".
    const QString version2 = m_revisions + QStringLiteral("/web/002_") + user();
    QCOMPARE(second.out, version2 + QLatin1Char('\n'));
    QVERIFY(QFile::exists(version2 + QStringLiteral("/index.html")));
    QVERIFY(!QFile::exists(version2 + QStringLiteral("/_tmp")));
}

void TestCommandLine::backslashEndsTheName_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute") << false;
    QTest::newRow("relative") << true;
}

void TestCommandLine::backslashEndsTheName()
{
    // On Linux "\" is a character of a name: "back\" is a folder of its own, not "back".
    QFETCH(bool, relative);
    m_tree->createFile(QStringLiteral("src/back\\/from-backslash.txt"), "b", kT0);
    m_tree->createFile(QStringLiteral("src/back/plain.txt"), "p", kT0);
    const Run r = relative ? run({QStringLiteral("--make-version"), QStringLiteral("back\\")},
                                 m_tree->path(QStringLiteral("src")))
                           : run({QStringLiteral("--make-version"), m_tree->path(QStringLiteral("src/back\\"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString version = m_revisions + QStringLiteral("/back\\/001_") + user();
    QCOMPARE(r.out, version + QLatin1Char('\n'));
    QCOMPARE(QDir(version).entryList(QDir::Files), QStringList{"from-backslash.txt"});
    QVERIFY(!QFile::exists(m_revisions + QStringLiteral("/back")));
}

void TestCommandLine::linkOutOfTheProjectIsNamed()
{
    // Saved as its file, and said on stderr as the window's box says it.
    const QString secret = m_tree->createFile(QStringLiteral("geheim/passwort.txt"), "secret", kT0);
    QCOMPARE(::symlink(QFile::encodeName(secret).constData(),
                       QFile::encodeName(m_project + QStringLiteral("/passwort.txt")).constData()),
             0);
    const Run r = run({QStringLiteral("--make-version"), m_project});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString version = m_revisions + QStringLiteral("/web/001_") + user();
    QCOMPARE(r.out, version + QLatin1Char('\n'));
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/passwort.txt")), QByteArray("secret"));
    QCOMPARE(
        r.err,
        QStringLiteral("Hinweise:\n  passwort.txt: Die Verknüpfung zeigt aus dem Projekt hinaus: %1\n").arg(secret));
}

void TestCommandLine::pathsOnStdoutAreExactBytes_data()
{
    QTest::addColumn<QByteArray>("name");   // the project folder's name, raw
    QTest::addColumn<QByteArray>("shown");  // how a message shows it
    QTest::newRow("not UTF-8") << QByteArray("we\xff\xe4"
                                             "b")
                               << QByteArray("we\xef\xbf\xbd\xef\xbf\xbd"
                                             "b");
    QTest::newRow("line break") << QByteArray("line\nbreak") << QByteArray("line\\nbreak");
}

// What a script reads on stdout is the path itself, byte for byte:
// $(ablagor --make-version …) names a folder that exists. A message on
// stderr shows the name for a person, a line break in it as "\n".
void TestCommandLine::pathsOnStdoutAreExactBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    const QByteArray src = toNativePath(m_tree->path(QStringLiteral("src")));
    const QByteArray project = src + '/' + name;
    QCOMPARE(::mkdir(project.constData(), 0755), 0);
    QCOMPARE(::mkdir((project
                      + "/d\xe4"
                        "ten")
                         .constData(),
                     0755),
             0);
    const int fd = ::open((project
                           + "/d\xe4"
                             "ten/a.txt")
                              .constData(),
                          O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "a", 1), ssize_t(1));
    ::close(fd);
    // A link out of the project, named as the project is: a hint names it.
    const QString secret = m_tree->createFile(QStringLiteral("geheim.txt"), "secret", kT0);
    QCOMPARE(::symlink(toNativePath(secret).constData(), (project + "/" + name + ".txt").constData()), 0);
    // The project's name goes to the program as bytes, through the shell's
    // printf (each byte as an octal escape).
    QString escaped;
    for (const char c : name)
        escaped += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
    const auto runOn = [&](const QStringList &options) {
        const QStringList arguments{
            QStringLiteral("-c"),
            QStringLiteral("exec \"$0\" %1 \"$1$(printf '%2')\"").arg(options.join(QLatin1Char(' ')), escaped),
            qEnvironmentVariable("ABLAGOR_BINARY"), QString::fromUtf8(src) + QLatin1Char('/')};
        return run(arguments, QStringLiteral("/"), {}, QStringLiteral("/bin/sh"));
    };
    const Run made = runOn({QStringLiteral("--make-version")});
    QCOMPARE(made.exitCode, 0);
    const QByteArray version = toNativePath(m_revisions) + '/' + name + "/001_" + toNativePath(user());
    QCOMPARE(made.rawOut, version + '\n');
    struct stat st;
    QCOMPARE(::stat((version
                     + "/d\xe4"
                       "ten/a.txt")
                        .constData(),
                    &st),
             0);
    const QByteArray hint = "  " + shown + ".txt: Die Verkn\xc3\xbcpfung zeigt aus dem Projekt hinaus: ";
    QVERIFY2(made.err.toUtf8().contains(hint), qPrintable(made.err));

    // The columns of a search, too: the path as the version holds it.
    const Run found = runOn({QStringLiteral("--find"), QStringLiteral("a.txt")});
    QCOMPARE(found.exitCode, 0);
    QVERIFY2(found.rawOut.startsWith("d\xe4"
                                     "ten/a.txt\t001\tRoot\t"),
             found.rawOut.constData());
}

void TestCommandLine::changedOnlyCopiesTheChangedFiles()
{
    QCOMPARE(run({QStringLiteral("--make-version"), m_project}).exitCode, 0);
    // Only the time moves, by 100 seconds. The content stays the same, so it is the date that
    // makes the file count as changed.
    TempTree::setMtime(m_project + QStringLiteral("/css/site.css"), kT0 + 100);
    // A file that no version holds yet has to be copied too.
    m_tree->createFile(QStringLiteral("src/web/news/today.html"), "new");
    const Run r = run({QStringLiteral("--make-version"), QStringLiteral("--changed-only"), m_project});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Only some files: a partial version, named as the window names one.
    const QString version = m_revisions + QStringLiteral("/web/002_") + user() + QStringLiteral("_teilbackup");
    QCOMPARE(r.out, version + QLatin1Char('\n'));
    QVERIFY(QFile::exists(version + QStringLiteral("/css/site.css")));
    QVERIFY(QFile::exists(version + QStringLiteral("/news/today.html")));
    // index.html still has the time it has in version 001 and is left out. _tmp holds no changed
    // file, so not even an empty folder may appear.
    QVERIFY(!QFile::exists(version + QStringLiteral("/index.html")));
    QVERIFY(!QFile::exists(version + QStringLiteral("/_tmp")));
}

// The nightly job: a full version, a partial one, two nights without a
// change (no version, and the partial one does not make the next night copy
// everything), then one change.
void TestCommandLine::changedOnlyNightAfterNight()
{
    const QStringList nightly{QStringLiteral("--make-version"), QStringLiteral("--changed-only"), m_project};
    const auto filesOf = [](const QString &version) {
        QStringList files;
        QDirIterator it(version, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next().mid(version.size() + 1);
            if (!isBookkeepingName(file, true))  // (the version's inventory)
                files << file;
        }
        files.sort();
        return files;
    };
    QCOMPARE(run({QStringLiteral("--make-version"), m_project}).exitCode, 0);
    TempTree::setMtime(m_project + QStringLiteral("/index.html"), kT0 + 100);
    const Run partial = run(nightly);
    QCOMPARE(partial.exitCode, 0);
    QCOMPARE(partial.out, m_revisions + QStringLiteral("/web/002_") + user() + QStringLiteral("_teilbackup\n"));
    QCOMPARE(filesOf(m_revisions + QStringLiteral("/web/002_") + user() + QStringLiteral("_teilbackup")),
             QStringList{"index.html"});

    for (int night = 0; night < 2; ++night) {
        const Run quiet = run(nightly);
        QCOMPARE(quiet.exitCode, 0);
        QCOMPARE(quiet.out, QString());
        QCOMPARE(quiet.err, QStringLiteral("Keine Dateien mit geändertem Datum – keine neue Version.\n"));
        QCOMPARE(QDir(m_revisions + QStringLiteral("/web")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("001_") + user(),
                              QStringLiteral("002_") + user() + QStringLiteral("_teilbackup")}));
    }

    TempTree::setMtime(m_project + QStringLiteral("/css/site.css"), kT0 + 200);
    const Run changed = run(nightly);
    QCOMPARE(changed.exitCode, 0);
    QCOMPARE(changed.out, m_revisions + QStringLiteral("/web/003_") + user() + QStringLiteral("_teilbackup\n"));
    QCOMPARE(filesOf(m_revisions + QStringLiteral("/web/003_") + user() + QStringLiteral("_teilbackup")),
             QStringList{"css/site.css"});
}

void TestCommandLine::changedOnlyTakesAnotherSizeAsChanged_data()
{
    // css/site.css after the full version: its new bytes, its time against the copy's.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("saved");
    QTest::newRow("other size, same time") << QByteArray("body{color:red}") << qint64(0) << true;
    QTest::newRow("other size, 3 s later") << QByteArray("body{color:red}") << qint64(3) << true;
    QTest::newRow("other size, 3 s earlier") << QByteArray("body{}\n") << qint64(-3) << true;
    QTest::newRow("other size, 4 s later") << QByteArray("body{color:red}") << qint64(4) << true;
    QTest::newRow("same size, 4 s later") << QByteArray("BODY{}") << qint64(4) << true;
    QTest::newRow("same size, 3 s later") << QByteArray("BODY{}") << qint64(3) << false;
    QTest::newRow("same size, same time") << QByteArray("body{}") << qint64(0) << false;
}

void TestCommandLine::changedOnlyTakesAnotherSizeAsChanged()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, offset);
    QFETCH(bool, saved);
    QCOMPARE(run({QStringLiteral("--make-version"), m_project}).exitCode, 0);
    m_tree->createFile(QStringLiteral("src/web/css/site.css"), content, kT0 + offset);
    const Run r = run({QStringLiteral("--make-version"), QStringLiteral("--changed-only"), m_project});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString version = m_revisions + QStringLiteral("/web/002_") + user() + QStringLiteral("_teilbackup");
    if (!saved) {
        QCOMPARE(r.out, QString());
        QVERIFY(!QFile::exists(version));
        return;
    }
    QCOMPARE(r.out, version + QLatin1Char('\n'));
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/css/site.css")), content);
    QVERIFY(!QFile::exists(version + QStringLiteral("/index.html")));
}

void TestCommandLine::refusedRunMakesNothing_data()
{
    QTest::addColumn<QString>("case_");
    QTest::addColumn<QString>("reason");
    QTest::newRow("revision root missing") << "root"
                                           << "ist nicht erreichbar";
    QTest::newRow("project outside the source root") << "outside"
                                                     << "liegt nicht unterhalb des Quell-roots";
    QTest::newRow("project folder missing") << "missing"
                                            << "Den Projektordner „ROOT/src/gone“ gibt es nicht.";
    QTest::newRow("missing project outside the source root") << "nowhere"
                                                             << "Den Projektordner „ROOT/nowhere“ gibt es nicht.";
    QTest::newRow("no project folder given") << "none"
                                             << "Projektordner angeben";
}

void TestCommandLine::refusedRunMakesNothing()
{
    QFETCH(QString, case_);
    QFETCH(QString, reason);
    QString project = m_project;
    if (case_ == QLatin1String("root"))
        writeSettings(m_tree->path(QStringLiteral("unmounted")), m_tree->path(QStringLiteral("src")));
    else if (case_ == QLatin1String("outside"))
        project = m_tree->createDir(QStringLiteral("elsewhere/web"));
    else if (case_ == QLatin1String("missing"))
        project = m_tree->path(QStringLiteral("src/gone"));
    else if (case_ == QLatin1String("nowhere"))
        project = m_tree->path(QStringLiteral("nowhere"));
    reason.replace(QStringLiteral("ROOT/"), m_tree->path() + QLatin1Char('/'));
    QStringList arguments{QStringLiteral("--make-version")};
    if (case_ != QLatin1String("none"))
        arguments << project;
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QVERIFY(!QFile::exists(m_tree->path(QStringLiteral("unmounted"))));
    // A missing project folder is found only after the repository folder was read, never before a version is made.
    QVERIFY(!QFile::exists(m_revisions + QStringLiteral("/web/001_") + user()));
    QVERIFY(!QFile::exists(m_revisions + QStringLiteral("/gone")));
}

// A file only its owner (root) can read, the program run as nobody: the
// version is made, the file is named, and the exit code says incomplete.
void TestCommandLine::incompleteCopyExitsWithOne()
{
    // Switching to another user with setpriv takes root rights.
    if (!runningAsRoot())
        QSKIP("needs root to run the program as nobody");
    // Created by root and then limited to its owner, so nobody can see the file in the listing but
    // cannot read it.
    const QString secret = m_tree->createFile(QStringLiteral("src/web/secret.txt"), "root only", kT0);
    makeOpen(secret, 0600);
    // Nobody must be able to enter and read all these folders. Otherwise more than the one file
    // would be missing and the count checked below would be wrong.
    for (const QString &dir : {m_tree->path(QStringLiteral("src")), m_project, m_project + QStringLiteral("/css"),
                               m_project + QStringLiteral("/_tmp"), m_config})
        makeOpen(dir);
    // The run creates the project's version folder in here as nobody, so others need write
    // permission.
    makeOpen(m_revisions, 0777);
    makeOpen(m_config + QStringLiteral("/backup.ini"), 0644);
    const QString program = copyForNobody(qEnvironmentVariable("ABLAGOR_BINARY"));
    // setpriv changes user and group and drops the supplementary groups, which could otherwise
    // still give access. The "--" ends its own options, so what follows is the program and its
    // arguments.
    const Run r = run({QStringLiteral("--make-version"), m_project}, QStringLiteral("/"),
                      {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")},
                      program);
    QCOMPARE(r.exitCode, 1);
    const QString version = m_revisions + QStringLiteral("/web/001_nobody");
    // An incomplete version is still a version: its path is printed although the exit code is 1.
    QCOMPARE(r.out, version + QLatin1Char('\n'));
    QVERIFY2(r.err.contains(QStringLiteral("secret.txt")), qPrintable(r.err));
    // One missing file, hence the singular "Element".
    QVERIFY(r.err.contains(QStringLiteral("1 Element konnte")));
    // The unreadable file must not appear as an empty or partial copy, and the readable files
    // beside it are saved in full.
    QVERIFY(!QFile::exists(version + QStringLiteral("/secret.txt")));
    QCOMPARE(TempTree::readAll(version + QStringLiteral("/index.html")), QByteArray("<html>"));
}

// No file can grow (a full disk, a quota): the marker cannot be written, so
// nothing is made, stdout names nothing, and the reason is told.
void TestCommandLine::markerThatCannotBeWrittenLeavesNothing()
{
    // With sh -c the first argument after the script is $0, here the program, and "$@" is the
    // rest. SIGXFSZ would end a process that writes past the size limit. It is ignored here, and
    // an ignored signal stays ignored across exec, so the write fails with an error the program
    // can report. The limit applies to files and not to pipes, so its messages still arrive.
    const Run r = run({QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\""),
                       qEnvironmentVariable("ABLAGOR_BINARY"), QStringLiteral("--make-version"), m_project},
                      QStringLiteral("/"), {}, QStringLiteral("/bin/sh"));
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.contains(QStringLiteral("Die Version 001 konnte nicht als begonnen markiert werden")),
             qPrintable(r.err));
    // The German system text for EFBIG, the error a write beyond the limit gives.
    QVERIFY2(r.err.contains(QStringLiteral("Datei zu groß")), qPrintable(r.err));
    // Nothing was copied because the run never began, so the message must not speak of a count of
    // elements.
    QVERIFY2(!r.err.contains(QStringLiteral("0 Elemente")), qPrintable(r.err));
    // Not even the project's folder stays: the next run still makes 001.
    QCOMPARE(QDir(m_revisions).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// The first two columns hold the error text the file system is to report, and an empty text lets
// the operation succeed. The last lists parts of the message that must all appear.
void TestCommandLine::failuresAreToldWithTheirReason_data()
{
    QTest::addColumn<QString>("markerFails");
    QTest::addColumn<QString>("syncFails");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("versionNamed");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("marker not written") << "kein Speicherplatz mehr frei"
                                        << "" << 2 << false
                                        << QStringList{"konnte nicht als begonnen markiert werden",
                                                       "kein Speicherplatz mehr frei"};
    // Here the files are copied before the error comes, so the version stays and is named, but
    // with exit code 1.
    QTest::newRow("closing sync fails with EIO")
        << ""
        << "Die Daten konnten nicht auf den Datenträger geschrieben werden: Ein-/Ausgabefehler" << 1 << true
        << QStringList{"Die Version 001 wurde kopiert, gilt aber als unvollständig", "Ein-/Ausgabefehler"};
}

void TestCommandLine::failuresAreToldWithTheirReason()
{
    QFETCH(QString, markerFails);
    QFETCH(QString, syncFails);
    QFETCH(int, exitCode);
    QFETCH(bool, versionNamed);
    QFETCH(QStringList, told);
    // The failures a local disk does not show, for the run a script starts:
    // the marker cannot be written, or the closing sync fails.
    InjectingFs fs;
    fs.fault = [&](FsOp op, const QString &path) {
        if (op == FsOp::Write && path.section(QLatin1Char('/'), -1) == QLatin1String(".ablagor-unvollstaendig.neu"))
            return markerFails;
        return op == FsOp::Sync ? syncFails : QString();
    };
    StoredSettings settings;
    settings.pathRevisionRoot = m_revisions;
    settings.pathSourceRoot = m_tree->path(QStringLiteral("src"));
    ScriptedRunOptions options;
    options.projectFolder = m_project;
    const ScriptedRunOutcome outcome = makeVersionFromScript(fs, settings, user(), options, {});
    QCOMPARE(outcome.exitCode, exitCode);
    const QString version = m_revisions + QStringLiteral("/web/001_") + user();
    QCOMPARE(outcome.versionPath, versionNamed ? version : QString());
    QCOMPARE(QFileInfo::exists(version), versionNamed);
    for (const QString &text : told)
        QVERIFY2(outcome.message.contains(text), qPrintable(outcome.message.toString()));
    QVERIFY2(!outcome.message.contains(QStringLiteral("0 Elemente")), qPrintable(outcome.message.toString()));
    if (versionNamed) {
        QVERIFY(QFileInfo::exists(version + QStringLiteral("/.ablagor-unvollstaendig")));
    } else {
        QCOMPARE(QDir(m_revisions).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

void TestCommandLine::listsVersionsNewestFirst()
{
    QCOMPARE(run({QStringLiteral("--list-versions"), m_project}).out, QString());  // none yet
    QCOMPARE(
        run({QStringLiteral("--make-version"), QStringLiteral("--comment"), QStringLiteral("erste fassung"), m_project})
            .exitCode,
        0);
    QCOMPARE(run({QStringLiteral("--make-version"), m_project}).exitCode, 0);
    const Run r = run({QStringLiteral("--list-versions"), QStringLiteral(".")}, m_project);
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QStringList newest = lines[0].split(QLatin1Char('\t'));
    const QStringList oldest = lines[1].split(QLatin1Char('\t'));
    QCOMPARE(newest.mid(0, 3), (QStringList{"002", capitalizeFirst(user()), ""}));
    // The comment as it was typed, from the version's inventory.
    QCOMPARE(oldest.mid(0, 3), (QStringList{"001", capitalizeFirst(user()), "erste fassung"}));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                .match(oldest.value(3))
                .hasMatch());
}

void TestCommandLine::unreadableSettingsAreRefused_data()
{
    QTest::addColumn<QString>("settings");  // "garbled", or "unreadable" (to nobody)
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    const QList<QStringList> commands{
        {"--make-version", "P"},  {"--make-version", "--changed-only", "--comment", "Nacht", "P"},
        {"--list-versions", "P"}, {"--find", "x", "P"},
        {"--status", "P"},        {"--state", "1", "--into", "OUT", "P"}};
    for (const QStringList &command : commands) {
        QTest::addRow("garbled, %s", qPrintable(command.join(QLatin1Char(' '))))
            << "garbled" << command << "„pathRevisionRoot“ in Zeile 2 steht nicht in der Gruppe [settings]";
    }
    QTest::newRow("unreadable, --make-version")
        << "unreadable" << QStringList{"--make-version", "P"} << "Zugriff verweigert";
}

// A settings file that is there but cannot be read or parsed: the command
// line refuses with the reason and the file, and never runs on the
// built-in defaults (a nightly job would save to ~/Revisionen instead).
void TestCommandLine::unreadableSettingsAreRefused()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const QString ini = m_config + QStringLiteral("/backup.ini");
    QStringList runAs;
    QString program;
    if (settings == QLatin1String("garbled")) {
        // Written by hand, the group header mistyped.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[setings]\npathRevisionRoot=" + m_revisions.toUtf8() + "\n");
    } else {
        if (!runningAsRoot())
            QSKIP("needs root to run the program as nobody");
        makeOpen(ini, 0600);
        for (const QString &dir : {m_tree->path(QStringLiteral("src")), m_project, m_project + QStringLiteral("/css"),
                                   m_project + QStringLiteral("/_tmp"), m_config})
            makeOpen(dir);
        makeOpen(m_tree->path(), 0777);  // the defaults' revision root could be made in it
        runAs = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                            QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), QStringLiteral("--")};
        program = copyForNobody(qEnvironmentVariable("ABLAGOR_BINARY"));
    }
    const QByteArray before = TempTree::readAll(ini);
    for (QString &a : arguments) {
        if (a == QLatin1String("P"))
            a = m_project;
        else if (a == QLatin1String("OUT"))
            a = m_tree->path(QStringLiteral("state"));
    }
    const Run r = run(arguments, QStringLiteral("/"), runAs, program);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.startsWith(QStringLiteral("Die Einstellungsdatei „%1“ kann nicht gelesen werden: ").arg(ini)),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    // Nothing was made, neither where the file says nor where the defaults are.
    QVERIFY(QDir(m_revisions).isEmpty());
    QVERIFY(!QFileInfo::exists(m_tree->path(QStringLiteral("Revisionen"))));
    QVERIFY(!QFileInfo::exists(m_tree->path(QStringLiteral("state"))));
    QCOMPARE(TempTree::readAll(ini), before);
}

// The three signals must lead to the same orderly stop. The last row sends SIGTERM again while
// that stop is under way.
void TestCommandLine::signalStopsTheRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("twice");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << true;
}

namespace {

// Whether signal is still pending for the process (sent, not yet taken by
// any of its threads): two that are pending at once are one.
bool signalPending(qint64 pid, int signal)
{
    const QByteArray status = TempTree::readAll(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("ShdPnd:") || line.startsWith("SigPnd:")) {
            bool ok = false;
            const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            if (ok && (mask & (quint64(1) << (signal - 1))) != 0)
                return true;
        }
    }
    return false;
}

}  // namespace

void TestCommandLine::withoutDisplay(QProcess &p) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    p.setProcessEnvironment(env);
}

qint64 TestCommandLine::startSlowRun(QProcess &p, const QString &shellPrefix)
{
    constexpr int kFiles = 100;
    for (int i = 0; i < kFiles; ++i)
        m_tree->createFile(QStringLiteral("src/web/many/f%1.bin").arg(i, 3, 10, QLatin1Char('0')),
                           QByteArray(4096, char('a' + i % 26)));
    withoutDisplay(p);
    QStringList program{qEnvironmentVariable("ABLAGOR_BINARY"), QStringLiteral("--make-version"), m_project};
    if (!shellPrefix.isEmpty())
        program = QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              shellPrefix + QStringLiteral(" exec \"$@\""), QStringLiteral("sh")}
                  + program;
    p.start(QStandardPaths::findExecutable(QStringLiteral("strace")),
            QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                        QStringLiteral("-e"), QStringLiteral("trace=copy_file_range"), QStringLiteral("-e"),
                        QStringLiteral("inject=copy_file_range:delay_enter=50000")}
                + program);
    if (!p.waitForStarted())
        return 0;
    const QString many = m_revisions + QStringLiteral("/web/001_") + user() + QStringLiteral("/many");
    QElapsedTimer waited;
    waited.start();
    while (QDir(many).entryList(QDir::Files).size() < 3 && waited.elapsed() < 30000)
        QTest::qWait(20);
    return firstChildOf(p.processId());  // strace's child (the shell replaced by the program)
}

// A signal during the copy is a stop: the file being copied is finished, the
// version is marked with what is missing, no temporary file stays, and the
// run says so and exits with 1. A second signal ends the program at once.
// strace slows every copy down, so that the signal surely comes mid-run.
void TestCommandLine::signalStopsTheRun()
{
    QFETCH(int, signal);
    QFETCH(bool, twice);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("needs strace");
    constexpr int kFiles = 100;
    QProcess p;
    const pid_t program = pid_t(startSlowRun(p));
    QVERIFY2(program > 0, "strace has no child");
    QVERIFY(::kill(program, signal) == 0);
    if (twice) {
        // The second only once the first was taken: sent while the first is
        // still pending, the two would be one.
        QElapsedTimer taken;
        taken.start();
        while (signalPending(program, signal) && taken.elapsed() < 30000)
            QThread::usleep(200);
        QVERIFY2(!signalPending(program, signal), "the first signal was not taken");
        ::kill(program, signal);
    }
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString version = m_revisions + QStringLiteral("/web/001_") + user();
    const QString many = version + QStringLiteral("/many");
    const QStringList copied = QDir(many).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(copied.size() < kFiles, "the run ended before the signal");
    QVERIFY(QFileInfo::exists(version + QStringLiteral("/.ablagor-unvollstaendig")));
    if (twice) {
        // Ended by the second signal itself (strace passes that on).
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        return;
    }
    for (const QString &name : copied) {
        QVERIFY2(!name.contains(QStringLiteral(".ablagor-")), qPrintable("temporary file left: " + name));
        QCOMPARE(TempTree::readAll(many + QLatin1Char('/') + name),
                 TempTree::readAll(m_project + QStringLiteral("/many/") + name));
    }
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(out, version + QLatin1Char('\n'));
    const QString name = QString::fromLatin1(signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP");
    QVERIFY2(err.startsWith(QStringLiteral("Abgebrochen durch das Signal %1.\n").arg(name)), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Die Revisionierung wurde abgebrochen, %1 Elemente fehlen. Die Version 001 "
                                         "ist in der Versionsliste als „abgebrochen“ markiert.")
                              .arg(kFiles - copied.size())),
             qPrintable(err));
    const QString marker = QString::fromUtf8(TempTree::readAll(version + QStringLiteral("/.ablagor-unvollstaendig")));
    QVERIFY2(marker.contains(QStringLiteral("Nicht erreicht, da abgebrochen (%1):").arg(kFiles - copied.size())),
             qPrintable(marker));
}

// Started under nohup (SIGHUP ignored from the start), a nightly job
// outlives the logout: the hang-up does not stop its run.
void TestCommandLine::ignoredHangupStaysIgnored()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("needs strace");
    QProcess p;
    const pid_t program = pid_t(startSlowRun(p, QStringLiteral("trap '' HUP;")));
    QVERIFY2(program > 0, "strace has no child");
    QVERIFY(::kill(program, SIGHUP) == 0);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    QCOMPARE(err, QString());
    const QString version = m_revisions + QStringLiteral("/web/001_") + user();
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), version + QLatin1Char('\n'));
    QVERIFY(!QFileInfo::exists(version + QStringLiteral("/.ablagor-unvollstaendig")));
    QCOMPARE(QDir(version + QStringLiteral("/many")).entryList(QDir::Files).size(), 100);
}

// A stop while the target is probed: the probe ends, and its hidden folder
// goes with it. strace slows every mkdir down, so that the signal comes
// while the probe folder is there.
void TestCommandLine::signalDuringTheProbeLeavesNoProbeFolder()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("needs strace");
    QProcess p;
    withoutDisplay(p);
    p.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("-e"), QStringLiteral("trace=mkdirat,mkdir"), QStringLiteral("-e"),
                     QStringLiteral("inject=mkdirat,mkdir:delay_exit=100000"), qEnvironmentVariable("ABLAGOR_BINARY"),
                     QStringLiteral("--make-version"), m_project});
    QVERIFY(p.waitForStarted());
    const auto probeFolders = [&] {
        return QDir(m_revisions)
            .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(QStringLiteral("^\\.ablagor-probe-")));
    };
    QElapsedTimer waited;
    waited.start();
    while (probeFolders().isEmpty() && waited.elapsed() < 30000)
        QTest::qWait(5);
    QVERIFY2(!probeFolders().isEmpty(), "no probe folder seen");
    QVERIFY(::kill(pid_t(firstChildOf(p.processId())), SIGTERM) == 0);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() != 0, p.readAllStandardError().constData());
    QCOMPARE(probeFolders(), QStringList());
}

// The parser's own texts, which Qt words in English, come out German.
void TestCommandLine::parserSpeaksGerman_data()
{
    // For a wrong call the exit code is 2 and stdout stays empty. The complaint goes to stderr and
    // is compared word for word.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the lines it must hold
    QTest::addColumn<QString>("err");  // exactly
    // %1 is replaced by the path the program was started with, which the usage line repeats.
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "Aufruf: %1 [Optionen] PROJEKTORDNER\nOptionen:\nArgumente:\n"
                             "  -h, --help                Zeigt diese Hilfe."
                          << "";
    QTest::newRow("unknown option") << QStringList{"--bogus", "x"} << 2 << ""
                                    << "Unbekannte Option „bogus“.\n";
    QTest::newRow("missing value") << QStringList{"--make-version", "--comment"} << 2 << ""
                                   << "Nach „--comment“ fehlt ein Wert.\n";
    QTest::newRow("value for a switch") << QStringList{"--make-version=ja", "x"} << 2 << ""
                                        << "„--make-version“ nimmt keinen Wert an.\n";
}

void TestCommandLine::parserSpeaksGerman()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.err, err);
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    // Each expected line must occur as a whole line, but other lines may stand between them. New
    // options can therefore be added to the help without changing this test.
    for (const QString &line :
         out.arg(qEnvironmentVariable("ABLAGOR_BINARY")).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + r.out));
    QVERIFY(QDir(m_revisions).isEmpty());
}

// The window with no display to show on: a German message, exit code 2, no abort.
void TestCommandLine::windowWithoutDisplayExplains_data()
{
    // Each entry is a NAME=VALUE pair for env. The rows cover no display at all, a display that
    // does not answer and a platform whose server is absent.
    QTest::addColumn<QStringList>("environment");  // set on top of "no display at all"
    QTest::newRow("no display named") << QStringList();
    QTest::newRow("a display that is not there") << QStringList{"DISPLAY=:5987"};
    QTest::newRow("Wayland without a compositor") << QStringList{"QT_QPA_PLATFORM=wayland"};
}

void TestCommandLine::windowWithoutDisplayExplains()
{
    QFETCH(QStringList, environment);
    // env sets the given variables and then starts the program. With an empty list it simply
    // starts it. A project folder without an option asks for the window.
    const Run r = run({m_project}, QStringLiteral("/"), QStringList{QStringLiteral("env")} + environment);
    // Compared in full and the same for all three rows, so no messages of Qt's own may appear
    // beside it.
    QCOMPARE(r.err, QStringLiteral("Keine grafische Anzeige gefunden (DISPLAY/WAYLAND_DISPLAY). Ohne Fenster: "
                                   "ablagor --make-version …\n"));
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QVERIFY(QDir(m_revisions).isEmpty());
}

// The program a script starts is the command line alone: the widget, X11,
// font and D-Bus libraries (and their memory) belong to the window program.
void TestCommandLine::optionsLoadNoWindowLibraries()
{
    // ldd lists the shared libraries the program is linked to, including those needed by other
    // libraries, so an indirect link to a window library is found as well.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {qEnvironmentVariable("ABLAGOR_BINARY")});
    QVERIFY(ldd.waitForFinished(30000));
    const QString loaded = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    // Shows that ldd really gave a list. With empty output the checks for absent libraries would
    // pass without proving anything.
    QVERIFY2(loaded.contains(QStringLiteral("libQt6Core")), qPrintable(loaded));
    for (const char *library : {"libQt6Gui", "libQt6Widgets", "libQt6DBus", "libX11", "libxcb", "libfontconfig",
                                "libfreetype", "libGL", "libdbus"})
        QVERIFY2(!loaded.contains(QLatin1String(library)),
                 qPrintable(QLatin1String(library) + QLatin1Char('\n') + loaded));
}

// Without its window program beside it the program says so in German and ends
// with 2; the options still work.
void TestCommandLine::missingWindowProgramIsExplained()
{
    const QString alone = m_tree->createDir(QStringLiteral("alone"));
    const QString program = alone + QStringLiteral("/ablagor");
    QVERIFY(QFile::copy(qEnvironmentVariable("ABLAGOR_BINARY"), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
    const Run window = run({m_project}, QStringLiteral("/"), {}, program);
    QCOMPARE(window.exitCode, 2);
    QVERIFY2(window.err.startsWith(QStringLiteral("Das Fenster kann nicht gestartet werden: ")),
             qPrintable(window.err));
    QVERIFY2(window.err.contains(QStringLiteral("ablagor-window")), qPrintable(window.err));
    const Run version = run({QStringLiteral("--version")}, QStringLiteral("/"), {}, program);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("Ablagor 1.01\nLizenz: GNU General Public License, Version 3 oder neuer "
                                         "(GPL-3.0-or-later)\n"));
}

// Sets up a QCoreApplication and no GUI, so the tests themselves need no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
