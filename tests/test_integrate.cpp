// ablagor-integrate: merging our Thunar action into a user's uca.xml, and the
// installed tool run on a temporary home.
#include "testsupport/fixture.h"
#include "thunarActions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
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
    void installedTool();

private:
    thunar::Action m_ours;
};

namespace {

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
const QByteArray kOneLine = QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><actions><action><icon>x</icon>)"
                                              R"(<name>Eins</name><unique-id>1-1</unique-id><command>true %f</command>)"
                                              R"(<patterns>*</patterns><directories/></action></actions>)");
const QByteArray kSelfClosed = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions/>\n");

using ActionFields = QMap<QString, QString>;  // child element -> text

// An independent reading of a uca.xml: every <action> with its fields, in order.
// Fails the test when the file is not well-formed.
QList<ActionFields> actionsOf(const QByteArray &xml, bool *wellFormed)
{
    QList<ActionFields> actions;
    QXmlStreamReader reader(xml);
    *wellFormed = reader.readNextStartElement() && reader.name() == u"actions";
    while (*wellFormed && reader.readNextStartElement()) {
        ActionFields fields;
        while (reader.readNextStartElement())
            fields.insert(reader.name().toString(), reader.readElementText());
        actions.append(fields);
    }
    while (!reader.atEnd())
        reader.readNext();
    *wellFormed = *wellFormed && !reader.hasError();
    return actions;
}

}  // namespace

void TestIntegrate::initTestCase()
{
    const Result<thunar::Action> ours =
        thunar::readOwnAction(TempTree::readAll(QStringLiteral(ABLAGOR_PACKAGING_DIR "/thunar-uca-ablagor.xml")));
    QVERIFY2(ours.ok(), qPrintable(ours.error()));
    QCOMPARE(ours->uniqueId, QStringLiteral("ablagor-version-1"));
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

    const int added = int(thunar::Outcome::Added);
    const int created = int(thunar::Outcome::Created);
    QTest::newRow("empty file") << true << QByteArray() << false << false << QByteArray() << 1 << added;
    QTest::newRow("<actions/>") << true << kSelfClosed << false << false << QByteArray() << 1 << added;
    QTest::newRow("one line") << true << kOneLine << false << false << QByteArray() << 1 << added;
    QTest::newRow("other actions") << true << kOtherActions << false << false << QByteArray() << 1 << added;
    QTest::newRow("symlink") << true << kOtherActions << true << false << QByteArray() << 1 << added;
    QTest::newRow("twice in a row") << true << kOtherActions << false << false << QByteArray() << 2 << added;
    QTest::newRow("twice, one line") << true << kOneLine << false << false << QByteArray() << 2 << added;
    QTest::newRow("user file beats system default") << true << kOneLine << false << true << kOtherActions << 1 << added;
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
    const QString userFile = tree.path(QStringLiteral("config/Thunar/uca.xml"));
    const QString linkTarget = tree.path(QStringLiteral("dotfiles/uca.xml"));
    if (userHasFile) {
        tree.createFile(symlink ? QStringLiteral("dotfiles/uca.xml") : QStringLiteral("config/Thunar/uca.xml"), user);
        if (symlink) {
            tree.createDir(QStringLiteral("config/Thunar"));
            QVERIFY(QFile::link(linkTarget, userFile));
        }
    }
    const QString systemFile = tree.path(QStringLiteral("etc/xdg/Thunar/uca.xml"));
    if (systemHasFile)
        tree.createFile(QStringLiteral("etc/xdg/Thunar/uca.xml"), system);
    const QStringList systemDirs{tree.path(QStringLiteral("etc/empty")), tree.path(QStringLiteral("etc/xdg"))};

    // What the user saw in Thunar before: their file, else the system's.
    bool wellFormed = true;
    QList<ActionFields> expected;
    if (userHasFile)
        expected = actionsOf(user, &wellFormed);
    else if (systemHasFile)
        expected = actionsOf(system, &wellFormed);
    const bool blank = userHasFile && user.trimmed().isEmpty();
    QVERIFY(wellFormed || blank);
    expected += actionsOf(m_ours.xml, &wellFormed);

    QByteArray afterFirst;
    for (int run = 1; run <= runs; ++run) {
        const Result<thunar::MergeReport> report = thunar::mergeIntoFile(userFile, systemDirs, m_ours);
        QVERIFY2(report.ok(), qPrintable(report.error()));
        QCOMPARE(int(report->outcome), run == 1 ? outcome : int(thunar::Outcome::AlreadyThere));
        if (run == 1 && !userHasFile)
            QCOMPARE(report->startedFrom, systemHasFile ? systemFile : QString());

        const QByteArray result = TempTree::readAll(userFile);
        const QList<ActionFields> actions = actionsOf(result, &wellFormed);
        QVERIFY2(wellFormed, result.constData());
        QCOMPARE(actions, expected);
        if (run == 1)
            afterFirst = result;
        else
            QCOMPARE(result, afterFirst);  // a second run writes nothing
    }
    QCOMPARE(QFileInfo(userFile).isSymLink(), symlink);
    if (symlink)
        QCOMPARE(QFileInfo(userFile).symLinkTarget(), linkTarget);
    if (systemHasFile)
        QCOMPARE(TempTree::readAll(systemFile), system);
}

void TestIntegrate::leavesBrokenFilesAlone_data()
{
    QTest::addColumn<bool>("inUserFile");  // else the system default of a fresh home
    QTest::addColumn<QByteArray>("content");

    const QByteArray unclosed = "<?xml version=\"1.0\"?>\n<actions>\n<action><name>Eins</name></action>\n";
    QTest::newRow("unclosed root") << true << unclosed;
    QTest::newRow("mismatched tags") << true << QByteArray("<actions><action></actions></action>");
    QTest::newRow("text after the root") << true << QByteArray("<actions/>\nkaputt");
    QTest::newRow("another root") << true << QByteArray("<menu><action/></menu>");
    QTest::newRow("declaration only") << true << QByteArray("<?xml version=\"1.0\"?>");
    QTest::newRow("broken system default") << false << unclosed;
}

void TestIntegrate::leavesBrokenFilesAlone()
{
    QFETCH(bool, inUserFile);
    QFETCH(QByteArray, content);

    TempTree tree;
    QVERIFY2(tree.isValid(), qPrintable(tree.errorString()));
    const QString userFile = tree.path(QStringLiteral("config/Thunar/uca.xml"));
    const QString broken = tree.createFile(
        inUserFile ? QStringLiteral("config/Thunar/uca.xml") : QStringLiteral("etc/Thunar/uca.xml"), content);

    const Result<thunar::MergeReport> report =
        thunar::mergeIntoFile(userFile, {tree.path(QStringLiteral("etc"))}, m_ours);
    QVERIFY(!report.ok());
    QVERIFY2(report.error().contains(broken), qPrintable(report.error()));
    QCOMPARE(TempTree::readAll(broken), content);
    QCOMPARE(QFileInfo::exists(userFile), inUserFile);
}

// The built tool, installed into a temporary prefix, on a temporary home.
void TestIntegrate::installedTool()
{
    const QString binary = qEnvironmentVariable("ABLAGOR_INTEGRATE");
    if (binary.isEmpty())
        QSKIP("ABLAGOR_INTEGRATE is not set (run through ctest)");
    TempTree tree;
    QVERIFY2(tree.isValid(), qPrintable(tree.errorString()));
    const QString tool = tree.path(QStringLiteral("prefix/bin/ablagor-integrate"));
    const QString script = tree.path(QStringLiteral("prefix/share/ablagor/nautilus/Mit Ablagor versionieren"));
    tree.createDir(QStringLiteral("prefix/bin"));
    QVERIFY(QFile::copy(binary, tool));
    tree.createFile(QStringLiteral("prefix/share/ablagor/nautilus/Mit Ablagor versionieren"),
                    TempTree::readAll(QStringLiteral(ABLAGOR_PACKAGING_DIR "/nautilus-ablagor.sh")));
    tree.createFile(QStringLiteral("prefix/share/ablagor/thunar/thunar-uca-ablagor.xml"), m_ours.xml);
    tree.createFile(QStringLiteral("etc/Thunar/uca.xml"), kOtherActions);
    const QString home = tree.createDir(QStringLiteral("home"));
    const QString uca = home + QStringLiteral("/.config/Thunar/uca.xml");
    const QString link = home + QStringLiteral("/.local/share/nautilus/scripts/Mit Ablagor versionieren");

    auto run = [&](QByteArray *out, QByteArray *err) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), tree.path(QStringLiteral("etc")));
        process.setProcessEnvironment(env);
        process.start(tool, {});
        if (!process.waitForFinished(10000))
            return -1;
        *out = process.readAllStandardOutput();
        *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    QByteArray out, err;

    QCOMPARE(run(&out, &err), 0);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("Nautilus: %1\nThunar: wrote %2 (with the actions of %3)\n")
                                         .arg(link, uca, tree.path(QStringLiteral("etc/Thunar/uca.xml"))));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), script);
    bool wellFormed = false;
    QCOMPARE(actionsOf(TempTree::readAll(uca), &wellFormed).size(), 3);

    QCOMPARE(run(&out, &err), 0);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("Nautilus: %1\nThunar: already in %2\n").arg(link, uca));

    const QByteArray broken = "<actions><action>";
    tree.createFile(QStringLiteral("home/.config/Thunar/uca.xml"), broken);
    QCOMPARE(run(&out, &err), 1);
    QVERIFY2(err.contains(uca.toUtf8()) && err.contains("left unchanged"), err.constData());
    QCOMPARE(TempTree::readAll(uca), broken);
}

QTEST_GUILESS_MAIN(TestIntegrate)
#include "test_integrate.moc"
