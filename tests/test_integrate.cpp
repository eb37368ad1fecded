// SPDX-License-Identifier: GPL-3.0-or-later
// ablagor-integrate: merging our Thunar action into a user's uca.xml and
// taking it out again, and the installed tool run on a temporary home.
#include "testsupport/fixture.h"
#include "testsupport/verifyResult.h"
#include "thunarActions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

class TestIntegrate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mergesOnce_data();
    void mergesOnce();
    void leavesBrokenFilesAlone_data();
    void leavesBrokenFilesAlone();
    void removesOnlyOurs_data();
    void removesOnlyOurs();
    void installedTool_data();
    void installedTool();
    void removeTakesBackWhatItMade_data();
    void removeTakesBackWhatItMade();

private:
    // The packaged action, with its XML and its id. If initTestCase fails, Qt Test does not run
    // the other tests, so they can rely on it being filled.
    thunar::Action m_ours;
};

namespace {

// Two actions with what a careless rewrite would damage: escaped characters, umlauts, empty
// elements, a CDATA section and a comment between the actions. Tests below count on there being
// two and look for the comment by its text.
const QByteArray kOtherActions = QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Terminal hier öffnen</name>
	<unique-id>1600000000000000-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Öffnet &amp; startet &lt;hier&gt;</description>
	<patterns>*</patterns>
	<startup-notify/>
	<directories/>
</action>
<!-- a comment of the user's -->
<action>
	<icon>edit-find</icon>
	<name>Suchen</name>
	<unique-id>1600000000000000-2</unique-id>
	<command><![CDATA[catfish --path=%f]]></command>
	<patterns>*</patterns>
	<directories/>
</action>
</actions>
)");
// No line break anywhere, so the merge cannot depend on tags standing on lines of their own.
const QByteArray kOneLine = QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><actions><action><icon>x</icon>)"
                                              R"(<name>Eins</name><unique-id>1-1</unique-id><command>true %f</command>)"
                                              R"(<patterns>*</patterns><directories/></action></actions>)");
// The root has no end tag before which an action could be put; the merge has to open it up.
const QByteArray kSelfClosed = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions/>\n");

using ActionFields = QMap<QString, QString>;  // child element -> text

// An independent reading of a uca.xml: every <action> with its fields, in order.
// Fails the test when the file is not well-formed.
QList<ActionFields> actionsOf(const QByteArray &xml, bool *wellFormed)
{
    // The result holds field names and texts. Comments, whitespace between elements and the order
    // of fields within an action do not show in it, and CDATA reads like plain text; a test that
    // cares about those must look at the bytes.
    QList<ActionFields> actions;
    QXmlStreamReader reader(xml);
    *wellFormed = reader.readNextStartElement() && reader.name() == u"actions";
    // The inner call stops at the end of the current element, so each round takes one child of the
    // root. Empty input already fails at the root and gives an empty list.
    while (*wellFormed && reader.readNextStartElement()) {
        ActionFields fields;
        // readElementText() also moves past the end tag, ready for the next field. An element
        // nested inside a field is an error to it and makes the file count as not well-formed.
        while (reader.readNextStartElement())
            fields.insert(reader.name().toString(), reader.readElementText());
        actions.append(fields);
    }
    // The loop above can stop at the root's end tag. Reading on to the end finds what follows it,
    // such as the "kaputt" after "<actions/>".
    while (!reader.atEnd())
        reader.readNext();
    *wellFormed = *wellFormed && !reader.hasError();
    return actions;
}

// The user's uca.xml in config/Thunar, or there a link to dotfiles/uca.xml;
// none when !userHasFile. Returns its path, empty when the link failed.
QString makeUserFile(TempTree &tree, bool userHasFile, const QByteArray &content, bool symlink)
{
    // Also returned when no file is made, because the merge needs the path at which to create one.
    const QString userFile = tree.path(QStringLiteral("config/Thunar/uca.xml"));
    if (!userHasFile)
        return userFile;
    // With a link the content lies in dotfiles, and config/Thunar receives nothing but the link.
    tree.createFile(symlink ? QStringLiteral("dotfiles/uca.xml") : QStringLiteral("config/Thunar/uca.xml"), content);
    if (!symlink)
        return userFile;
    // QFile::link() does not create missing folders.
    tree.createDir(QStringLiteral("config/Thunar"));
    return QFile::link(tree.path(QStringLiteral("dotfiles/uca.xml")), userFile) ? userFile : QString();
}

// The built tool, installed into a temporary prefix with the packaged files,
// and a temporary home that holds nothing; the system's uca.xml (etc/) with
// two actions when systemFile.
struct InstalledTool {
    TempTree tree;
    QString tool, script, menu, home, uca, link, dolphin, systemUca, dataDirs;
    bool ready = false;

    InstalledTool(const QString &binary, const QByteArray &ourAction, bool prefixIsSystem, bool systemFile)
    {
        tool = tree.path(QStringLiteral("prefix/bin/ablagor-integrate"));
        script = tree.path(QStringLiteral("prefix/share/ablagor/nautilus/Mit Ablagor versionieren"));
        menu = tree.path(QStringLiteral("prefix/share/kio/servicemenus/ablagor.desktop"));
        tree.createDir(QStringLiteral("prefix/bin"));
        ready = QFile::copy(binary, tool);
        tree.createFile(QStringLiteral("prefix/share/ablagor/nautilus/Mit Ablagor versionieren"),
                        TempTree::readAll(QStringLiteral(ABLAGOR_PACKAGING_DIR "/nautilus-ablagor.sh")));
        tree.createFile(QStringLiteral("prefix/share/ablagor/thunar/thunar-uca-ablagor.xml"), ourAction);
        tree.createFile(QStringLiteral("prefix/share/kio/servicemenus/ablagor.desktop"),
                        TempTree::readAll(QStringLiteral(ABLAGOR_PACKAGING_DIR "/dolphin-ablagor.desktop")));
        tree.createDir(QStringLiteral("etc"));
        if (systemFile)
            systemUca = tree.createFile(QStringLiteral("etc/Thunar/uca.xml"), kOtherActions);
        home = tree.createDir(QStringLiteral("home"));
        uca = home + QStringLiteral("/.config/Thunar/uca.xml");
        link = home + QStringLiteral("/.local/share/nautilus/scripts/Mit Ablagor versionieren");
        dolphin = home + QStringLiteral("/.local/share/kio/servicemenus/ablagor.desktop");
        dataDirs = tree.path(prefixIsSystem ? QStringLiteral("prefix/share") : QStringLiteral("usr/share"));
    }

    int run(const QStringList &arguments, QByteArray *out, QByteArray *err) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), tree.path(QStringLiteral("etc")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dataDirs);
        process.setProcessEnvironment(env);
        process.start(tool, arguments);
        if (!process.waitForFinished(10000))
            return -1;
        *out = process.readAllStandardOutput();
        *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Everything in the home, folders too, below it.
    QStringList homeFiles() const
    {
        QStringList files;
        QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(home.size() + 1);
        files.sort();
        return files;
    }
};

}  // namespace

void TestIntegrate::initTestCase()
{
    const Result<thunar::Action> ours =
        thunar::readOwnAction(TempTree::readAll(QStringLiteral(ABLAGOR_PACKAGING_DIR "/thunar-uca-ablagor.xml")));
    QVERIFY_RESULT(ours);
    // The removal tests look for the constant, while the merge inserts the packaged XML. If the
    // two ids differed, our action could be added but not found again.
    QCOMPARE(ours->uniqueId, QString::fromLatin1(thunar::kAblagorActionId));
    m_ours = *ours;
}

void TestIntegrate::mergesOnce_data()
{
    QTest::addColumn<bool>("userHasFile");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("symlink");  // the user's file is a link into another folder
    QTest::addColumn<bool>("systemHasFile");
    QTest::addColumn<QByteArray>("system");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("outcome");  // of the first run

    // Outcomes travel as int, the type of the column, and are cast back to int for the comparison.
    const int added = int(thunar::Outcome::Added);
    const int created = int(thunar::Outcome::Created);
    // An existing file without content counts as Added; Created is for a home that had no file.
    QTest::newRow("empty file") << true << QByteArray() << false << false << QByteArray() << 1 << added;
    QTest::newRow("<actions/>") << true << kSelfClosed << false << false << QByteArray() << 1 << added;
    QTest::newRow("one line") << true << kOneLine << false << false << QByteArray() << 1 << added;
    QTest::newRow("other actions") << true << kOtherActions << false << false << QByteArray() << 1 << added;
    QTest::newRow("symlink") << true << kOtherActions << true << false << QByteArray() << 1 << added;
    QTest::newRow("twice in a row") << true << kOtherActions << false << false << QByteArray() << 2 << added;
    QTest::newRow("twice, one line") << true << kOneLine << false << false << QByteArray() << 2 << added;
    // The system's two actions must not slip in here: the result is the user's one action plus
    // ours.
    QTest::newRow("user file beats system default") << true << kOneLine << false << true << kOtherActions << 1 << added;
    // The new file starts from the system's actions, so it ends with 2 + 1 = 3, and the second run
    // must leave it at 3.
    QTest::newRow("fresh home, system default")
        << false << QByteArray() << false << true << kOtherActions << 2 << created;
    QTest::newRow("fresh home, no system default")
        << false << QByteArray() << false << false << QByteArray() << 2 << created;
}

void TestIntegrate::mergesOnce()
{
    QFETCH(bool, userHasFile);
    QFETCH(QByteArray, user);
    QFETCH(bool, symlink);
    QFETCH(bool, systemHasFile);
    QFETCH(QByteArray, system);
    QFETCH(int, runs);
    QFETCH(int, outcome);

    TempTree tree;
    QVERIFY2(tree.isValid(), qPrintable(tree.errorString()));
    const QString userFile = makeUserFile(tree, userHasFile, user, symlink);
    // An empty path means that the link could not be made.
    QVERIFY(!userFile.isEmpty());
    const QString linkTarget = tree.path(QStringLiteral("dotfiles/uca.xml"));
    const QString systemFile = tree.path(QStringLiteral("etc/xdg/Thunar/uca.xml"));
    if (systemHasFile)
        tree.createFile(QStringLiteral("etc/xdg/Thunar/uca.xml"), system);
    // The first folder has no uca.xml, so the search has to go on to the second.
    const QStringList systemDirs{tree.path(QStringLiteral("etc/empty")), tree.path(QStringLiteral("etc/xdg"))};

    // What the user saw in Thunar before: their file, else the system's.
    bool wellFormed = true;
    QList<ActionFields> expected;
    if (userHasFile)
        expected = actionsOf(user, &wellFormed);
    else if (systemHasFile)
        expected = actionsOf(system, &wellFormed);
    // An empty file is no XML, and actionsOf says so, but the merge must accept it. The list of
    // earlier actions is then empty and ours is the sole one expected.
    const bool blank = userHasFile && user.trimmed().isEmpty();
    QVERIFY(wellFormed || blank);
    // Ours must come last, after the earlier actions in their old order. The flag is overwritten
    // here, so it had to be checked before.
    expected += actionsOf(m_ours.xml, &wellFormed);

    QByteArray afterFirst;
    for (int run = 1; run <= runs; ++run) {
        const Result<thunar::MergeReport> report = thunar::mergeIntoFile(userFile, systemDirs, m_ours);
        QVERIFY_RESULT(report);
        // Only the first run may report the outcome from the table; after it our action is in the
        // file.
        QCOMPARE(int(report->outcome), run == 1 ? outcome : int(thunar::Outcome::AlreadyThere));
        // The report names the system file that was copied from, or nothing when there was none.
        if (run == 1 && !userHasFile)
            QCOMPARE(report->startedFrom, systemHasFile ? systemFile : QString());

        const QByteArray result = TempTree::readAll(userFile);
        const QList<ActionFields> actions = actionsOf(result, &wellFormed);
        QVERIFY2(wellFormed, result.constData());
        // Compared after each run, so a merge that adds twice shows up as one action too many in
        // run 2.
        QCOMPARE(actions, expected);
        if (run == 1)
            afterFirst = result;
        else
            QCOMPARE(result, afterFirst);  // a second run writes nothing
    }
    // Writing a new file over the path would turn the link into a plain file; the change has to go
    // to the link's target.
    QCOMPARE(QFileInfo(userFile).isSymLink(), symlink);
    if (symlink)
        QCOMPARE(QFileInfo(userFile).symLinkTarget(), linkTarget);
    // The system's file is read as a starting point and must not be written.
    if (systemHasFile)
        QCOMPARE(TempTree::readAll(systemFile), system);
}

void TestIntegrate::leavesBrokenFilesAlone_data()
{
    QTest::addColumn<bool>("inUserFile");  // else the system default of a fresh home
    QTest::addColumn<QByteArray>("content");

    // The inner elements are complete and just the root's end tag is missing, so the error shows
    // at the end of the file and not before.
    const QByteArray unclosed = "<?xml version=\"1.0\"?>\n<actions>\n<action><name>Eins</name></action>\n";
    QTest::newRow("unclosed root") << true << unclosed;
    QTest::newRow("mismatched tags") << true << QByteArray("<actions><action></actions></action>");
    QTest::newRow("text after the root") << true << QByteArray("<actions/>\nkaputt");
    // Well-formed, but not a list of Thunar actions, so it has to be refused as well.
    QTest::newRow("another root") << true << QByteArray("<menu><action/></menu>");
    // Unlike a file that is quite empty, which mergesOnce expects to be filled, a lone declaration
    // counts as broken.
    QTest::newRow("declaration only") << true << QByteArray("<?xml version=\"1.0\"?>");
    // Here the fault is in the file to start from, and no user file may come out of it.
    QTest::newRow("broken system default") << false << unclosed;
}

void TestIntegrate::leavesBrokenFilesAlone()
{
    QFETCH(bool, inUserFile);
    QFETCH(QByteArray, content);

    TempTree tree;
    QVERIFY2(tree.isValid(), qPrintable(tree.errorString()));
    const QString userFile = tree.path(QStringLiteral("config/Thunar/uca.xml"));
    // createFile gives back the path it wrote, which the error text must contain.
    const QString broken = tree.createFile(
        inUserFile ? QStringLiteral("config/Thunar/uca.xml") : QStringLiteral("etc/Thunar/uca.xml"), content);

    const Result<thunar::MergeReport> report =
        thunar::mergeIntoFile(userFile, {tree.path(QStringLiteral("etc"))}, m_ours);
    QVERIFY(!report.ok());
    // The error names the file that could not be read, which for the last row is the system's and
    // not the user's.
    QVERIFY2(report.error().contains(broken), qPrintable(report.error()));
    QCOMPARE(TempTree::readAll(broken), content);
    // A user file that was there stays, and a missing one is not created by the failed merge.
    QCOMPARE(QFileInfo::exists(userFile), inUserFile);
}

void TestIntegrate::removesOnlyOurs_data()
{
    QTest::addColumn<bool>("userHasFile");
    QTest::addColumn<QByteArray>("user");  // before ablagor-integrate
    QTest::addColumn<bool>("symlink");
    QTest::addColumn<bool>("oursInTheMiddle");  // the user moved our action between theirs

    QTest::newRow("other actions") << true << kOtherActions << false << false;
    QTest::newRow("ours in the middle") << true << kOtherActions << false << true;
    QTest::newRow("one line") << true << kOneLine << false << false;
    QTest::newRow("<actions/>") << true << kSelfClosed << false << false;
    // The file was no XML before, yet after merge and removal it must be a well-formed one without
    // actions.
    QTest::newRow("empty file") << true << QByteArray() << false << false;
    QTest::newRow("symlink") << true << kOtherActions << true << false;
    // The merge creates the file, and the removal leaves it in place with an empty list.
    QTest::newRow("fresh home") << false << QByteArray() << false << false;
}

void TestIntegrate::removesOnlyOurs()
{
    QFETCH(bool, userHasFile);
    QFETCH(QByteArray, user);
    QFETCH(bool, symlink);
    QFETCH(bool, oursInTheMiddle);

    TempTree tree;
    QVERIFY2(tree.isValid(), qPrintable(tree.errorString()));
    const QString userFile = makeUserFile(tree, userHasFile, user, symlink);
    QVERIFY(!userFile.isEmpty());
    bool wellFormed = true;
    // The flag is not checked at this point, since the rows without content are not well-formed.
    const QList<ActionFields> before = actionsOf(user, &wellFormed);

    // The merge puts our action last, so this order has to be built by hand.
    if (oursInTheMiddle) {
        const QByteArray closing = "</action>\n";
        // The position just behind the first action's closing line, which makes the order: theirs,
        // ours, theirs.
        const qsizetype first = user.indexOf(closing) + closing.size();
        QByteArray moved = user;
        // Searches for the tag at the start of a line and steps over the line break. The insertion
        // then runs up to and including the closing line, without the root around it.
        const QByteArray action = m_ours.xml.mid(m_ours.xml.indexOf("\n<action>") + 1);
        moved.insert(first, action.left(action.indexOf(closing) + closing.size()));
        tree.createFile(QStringLiteral("config/Thunar/uca.xml"), moved);
    } else {
        // No system folders are given, so a fresh home starts with no actions and ends with ours
        // alone.
        const Result<thunar::MergeReport> added = thunar::mergeIntoFile(userFile, {}, m_ours);
        QVERIFY_RESULT(added);
    }
    const QByteArray merged = TempTree::readAll(userFile);
    // Makes sure that our action is there, once, before the removal is tried: 2 + 1 = 3 for the
    // file with other actions.
    QCOMPARE(actionsOf(merged, &wellFormed).size(), before.size() + 1);

    const Result<thunar::MergeReport> removed =
        thunar::removeFromFile(userFile, QString::fromLatin1(thunar::kAblagorActionId));
    QVERIFY_RESULT(removed);
    QCOMPARE(int(removed->outcome), int(thunar::Outcome::Removed));
    const QByteArray result = TempTree::readAll(userFile);
    QCOMPARE(actionsOf(result, &wellFormed), before);
    QVERIFY2(wellFormed, result.constData());
    // Searches the bytes, so a remnant of the id outside the parsed fields is found too.
    QVERIFY(!result.contains(thunar::kAblagorActionId));
    // actionsOf skips comments, so the loss of one would go unnoticed without this.
    if (user.contains("a comment of the user's"))
        QVERIFY(result.contains("<!-- a comment of the user's -->"));
    // The file function and removeAction, which works on bytes in memory, must agree to the last
    // byte.
    if (!oursInTheMiddle)  // what the merge wrote, less our action: the file as merge had read it
        QCOMPARE(result, thunar::removeAction(merged, m_ours.uniqueId).value());
    QCOMPARE(QFileInfo(userFile).isSymLink(), symlink);

    // Again: nothing left to take out, nothing written.
    const Result<thunar::MergeReport> again =
        thunar::removeFromFile(userFile, QString::fromLatin1(thunar::kAblagorActionId));
    QVERIFY(again.ok());
    // Removing what is not there counts as success with an outcome of its own, not as an error.
    QCOMPARE(int(again->outcome), int(thunar::Outcome::NotThere));
    QCOMPARE(TempTree::readAll(userFile), result);
}

void TestIntegrate::installedTool_data()
{
    QTest::addColumn<bool>("prefixIsSystem");  // the prefix's share/ is in XDG_DATA_DIRS
    QTest::newRow("prefix outside XDG_DATA_DIRS") << false;
    QTest::newRow("prefix in XDG_DATA_DIRS") << true;
}

// The built tool, installed into a temporary prefix, on a temporary home.
void TestIntegrate::installedTool()
{
    QFETCH(bool, prefixIsSystem);
    const QString binary = qEnvironmentVariable("ABLAGOR_INTEGRATE");
    if (binary.isEmpty())
        QSKIP("ABLAGOR_INTEGRATE is not set (run through ctest)");
    InstalledTool t(binary, m_ours.xml, prefixIsSystem, true);
    QVERIFY(t.ready);
    const QString &tool = t.tool, &script = t.script, &menu = t.menu, &home = t.home, &uca = t.uca, &link = t.link,
                  &dolphin = t.dolphin, &systemUca = t.systemUca;
    TempTree &tree = t.tree;
    const auto run = [&t](const QStringList &arguments, QByteArray *out, QByteArray *err) {
        return t.run(arguments, out, err);
    };
    const auto homeFiles = [&t] { return t.homeFiles(); };
    QByteArray out, err;

    // Help, version and a wrong call write nothing; the parser speaks German.
    QCOMPARE(run({QStringLiteral("--help")}, &out, &err), 0);
    QVERIFY2(out.startsWith("Aufruf: " + tool.toUtf8() + " [Optionen]\n"), out.constData());
    QVERIFY2(out.contains("\nOptionen:\n") && out.contains("  -r, --remove "), out.constData());
    QCOMPARE(run({QStringLiteral("--version")}, &out, &err), 0);
    QCOMPARE(out, QByteArray("ablagor-integrate 1.01\n"
                             "Lizenz: GNU General Public License, Version 3 oder neuer (GPL-3.0-or-later)\n"));
    QCOMPARE(run({QStringLiteral("--bogus")}, &out, &err), 2);
    QCOMPARE(QString::fromUtf8(err), QStringLiteral("Unbekannte Option „bogus“.\n"));
    QCOMPARE(run({QStringLiteral("--remove"), QStringLiteral("jetzt")}, &out, &err), 2);
    QCOMPARE(QString::fromUtf8(err), QStringLiteral("Unerwartetes Argument „jetzt“.\n"));
    QCOMPARE(homeFiles(), QStringList());

    const QString dolphinLine = prefixIsSystem ? QStringLiteral("Dolphin: Dienstmenü des Systems: %1\n").arg(menu)
                                               : QStringLiteral("Dolphin: Dienstmenü eingerichtet: %1\n").arg(dolphin);
    QCOMPARE(run({}, &out, &err), 0);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("Nautilus: Skript eingerichtet: %1\n"
                                                    "Thunar: %2 angelegt, mit den Aktionen aus %3\n")
                                             .arg(link, uca, systemUca)
                                         + dolphinLine);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), script);
    QCOMPARE(QFileInfo(dolphin).isSymLink(), !prefixIsSystem);
    bool wellFormed = false;
    QCOMPARE(actionsOf(TempTree::readAll(uca), &wellFormed).size(), 3);

    // Twice: nothing new.
    const QByteArray afterFirst = TempTree::readAll(uca);
    QCOMPARE(run({}, &out, &err), 0);
    QCOMPARE(
        QString::fromUtf8(out),
        QStringLiteral("Nautilus: Skript ist schon eingerichtet: %1\nThunar: Aktion ist schon in %2\n").arg(link, uca)
            + (prefixIsSystem ? dolphinLine
                              : QStringLiteral("Dolphin: Dienstmenü ist schon eingerichtet: %1\n").arg(dolphin)));
    QCOMPARE(TempTree::readAll(uca), afterFirst);

    // Taken out again: our entries go, and so do the uca.xml it made from the
    // system's (Thunar reads that one again) and every folder it made.
    QCOMPARE(run({QStringLiteral("--remove")}, &out, &err), 0);
    QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList folders = lines.filter(QRegularExpression(QStringLiteral("^Ordner entfernt: ")));
    for (const QString &line : folders)
        lines.removeOne(line);
    QCOMPARE(lines.join(QLatin1Char('\n')),
             QStringLiteral("Nautilus: Skript entfernt: %1\n"
                            "Thunar: Aktion entfernt aus %2, die anderen Aktionen bleiben\n"
                            "Thunar: %2 entfernt (ablagor-integrate hatte die Datei angelegt, seither ist sie "
                            "unverändert)\n")
                     .arg(link, uca)
                 + (prefixIsSystem ? QStringLiteral("Dolphin: kein Dienstmenü von Ablagor eingerichtet")
                                   : QStringLiteral("Dolphin: Dienstmenü entfernt: %1").arg(dolphin)));
    QVERIFY2(folders.contains(QStringLiteral("Ordner entfernt: ") + home + QStringLiteral("/.config")),
             qPrintable(folders.join(QLatin1Char('\n'))));
    QCOMPARE(homeFiles(), QStringList());
    QVERIFY(QFileInfo::exists(script) && QFileInfo::exists(menu) && QFileInfo::exists(systemUca));

    // A script of the user's own under our name is no link of ours: it stays.
    tree.createFile(QStringLiteral("home/.local/share/nautilus/scripts/Mit Ablagor versionieren"), "#!/bin/sh\n");
    QCOMPARE(run({QStringLiteral("--remove")}, &out, &err), 0);
    QVERIFY2(out.contains("ist nicht von ablagor-integrate und bleibt"), out.constData());
    QVERIFY(QFileInfo(link).isFile());

    // A broken uca.xml is named and left as it is.
    const QByteArray broken = "<actions><action>";
    tree.createFile(QStringLiteral("home/.config/Thunar/uca.xml"), broken);
    for (const QStringList &arguments : {QStringList(), QStringList{QStringLiteral("--remove")}}) {
        QCOMPARE(run(arguments, &out, &err), 1);
        QVERIFY2(err.contains(uca.toUtf8()) && err.contains("bleibt unverändert"), err.constData());
        QCOMPARE(TempTree::readAll(uca), broken);
    }
}

void TestIntegrate::removeTakesBackWhatItMade_data()
{
    QTest::addColumn<bool>("systemFile");      // the system has a uca.xml to start from
    QTest::addColumn<QStringList>("before");   // folders the home had before
    QTest::addColumn<QString>("userAdds");     // between the two runs: "action" in uca.xml, or a file
    QTest::addColumn<QStringList>("left");     // the home after --remove

    const QStringList none;
    QTest::newRow("from nothing") << false << none << "" << none;
    QTest::newRow("from the system's file") << true << none << "" << none;
    QTest::newRow("an action of the user's own")
        << true << none << "action" << QStringList{".config", ".config/Thunar", ".config/Thunar/uca.xml"};
    QTest::newRow("a script of the user's own beside ours")
        << false << none << ".local/share/nautilus/scripts/Mein Skript"
        << QStringList{".local", ".local/share", ".local/share/nautilus", ".local/share/nautilus/scripts",
                       ".local/share/nautilus/scripts/Mein Skript"};
    QTest::newRow("folders that were there") << true << QStringList{".config", ".local/share"} << ""
                                             << QStringList{".config", ".local", ".local/share"};
}

// --remove takes out what the tool added, the folders it made and a uca.xml
// it made included, once nothing of the user's is in them; nothing else.
void TestIntegrate::removeTakesBackWhatItMade()
{
    QFETCH(bool, systemFile);
    QFETCH(QStringList, before);
    QFETCH(QString, userAdds);
    QFETCH(QStringList, left);
    const QString binary = qEnvironmentVariable("ABLAGOR_INTEGRATE");
    if (binary.isEmpty())
        QSKIP("ABLAGOR_INTEGRATE is not set (run through ctest)");
    InstalledTool t(binary, m_ours.xml, false, systemFile);
    QVERIFY(t.ready);
    for (const QString &folder : before)
        t.tree.createDir(QStringLiteral("home/") + folder);
    QByteArray out, err;
    QCOMPARE(t.run({}, &out, &err), 0);
    QVERIFY(QFileInfo::exists(t.uca));
    QVERIFY2(out.contains("angelegt"), out.constData());
    // Twice changes nothing of what the first run made and wrote down.
    QCOMPARE(t.run({}, &out, &err), 0);

    if (userAdds == QLatin1String("action")) {
        QByteArray uca = TempTree::readAll(t.uca);
        const QByteArray own = "<action><icon>x</icon><name>Eigene</name><unique-id>7-7</unique-id>"
                               "<command>true %f</command><patterns>*</patterns><directories/></action>\n";
        uca.insert(uca.lastIndexOf("</actions>"), own);
        t.tree.createFile(QStringLiteral("home/.config/Thunar/uca.xml"), uca);
    } else if (!userAdds.isEmpty()) {
        t.tree.createFile(QStringLiteral("home/") + userAdds, "#!/bin/sh\n");
    }

    QCOMPARE(t.run({QStringLiteral("--remove")}, &out, &err), 0);
    QCOMPARE(t.homeFiles(), left);
    if (userAdds == QLatin1String("action")) {
        bool wellFormed = false;
        const QList<ActionFields> actions = actionsOf(TempTree::readAll(t.uca), &wellFormed);
        QVERIFY(wellFormed);
        QCOMPARE(actions.size(), 3);  // the system's two and the user's own
        QCOMPARE(actions.last().value(QStringLiteral("name")), QStringLiteral("Eigene"));
        QVERIFY2(out.contains("bleibt, es enthält Aktionen des Benutzers"), out.constData());
    }
    // Again: nothing left of ours, nothing more goes.
    QCOMPARE(t.run({QStringLiteral("--remove")}, &out, &err), 0);
    QCOMPARE(t.homeFiles(), left);
}

// Needs no display: the test uses no widgets and the tool runs as a separate process.
QTEST_GUILESS_MAIN(TestIntegrate)
#include "test_integrate.moc"
