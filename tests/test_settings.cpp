// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: values QSettings wrote, paths that are not UTF-8, and
// the lines of the file this program does not know.
#include "foundation/PosixFileSystem.h"
#include "foundation/Settings.h"
#include "testsupport/injectingFs.h"
#include "testsupport/verifyResult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// XDG_CONFIG_HOME points at a fresh folder while the object lives.
class ConfigHome {
public:
    // Settings::load and save take no path, so the environment is the way to lead them to a test
    // file. m_dir and m_old are built before this body runs, so the old value is read before it is
    // overwritten.
    ConfigHome() : m_old(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8()); }
    // Runs before m_dir removes the folder. A variable that was not set before comes back empty,
    // which the XDG rules treat like unset.
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", m_old); }
    QString folder() const { return m_dir.path(); }
    // Must be the very path Settings works out from XDG_CONFIG_HOME, or the tests would look at a
    // file nobody writes.
    QString file() const { return m_dir.path() + QStringLiteral("/backup.ini"); }
    void writeBytes(const QByteArray &bytes) const
    {
        QFile f(file());
        // Inside a helper QVERIFY leaves only the helper: the failure is recorded, but the calling
        // test runs on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray bytes() const
    {
        QFile f(file());
        // A missing or unreadable file gives the same empty array as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

StoredSettings sample(const QString &revisionRoot, const QString &sourceRoot = QStringLiteral("/srv/projekte"))
{
    // The order is revision root, source root, excludeFolder, cloneUnchanged. Both flags are true,
    // so they reach the file as "1".
    return StoredSettings{revisionRoot, sourceRoot, true, true};
}

// Every name in a folder, hidden ones too.
QStringList namesIn(const QString &folder)
{
    // Hidden and System are what would reveal a leftover temporary file with a leading dot or a
    // dangling link. Both are left out by default.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesQSettingsWrote_data();
    void valuesQSettingsWrote();
    void bytesThatAreNotUtf8();
    void unrepresentableValueLeavesTheStoredOne();
    void otherLinesStay();
    void unparsableFileIsKept_data();
    void unparsableFileIsKept();
    void unreadableFileIsKept_data();
    void unreadableFileIsKept();
    void readableFileWithoutSettings_data();
    void readableFileWithoutSettings();
    void realWriteFailure();
    void savingKeepsWhatTheFileIs_data();
    void savingKeepsWhatTheFileIs();
    void failedReplaceLeavesTheNameAsItWas();

private:
    PosixFileSystem m_fs;
};

void TestSettings::valuesQSettingsWrote_data()
{
    // Each row holds something the INI form quotes, escapes or reads in a special way. Every value
    // must survive two trips: written by QSettings and read by us, then the other way round.
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "/mnt/server/Revisionen";
    // Blanks at the ends of a bare value are dropped on reading, so they last only inside quotes.
    QTest::newRow("leading blank") << " /lead";
    QTest::newRow("trailing blank") << "/trail ";
    // A bare comma splits a value into a list for QSettings; the value must come back as one
    // string.
    QTest::newRow("comma") << "/mnt/Server,Share";
    QTest::newRow("semicolon") << "/a;b";
    QTest::newRow("equals sign") << "/a=b";
    QTest::newRow("quote") << "/a\"b";
    QTest::newRow("backslash") << "C:\\Daten\\Rev";
    QTest::newRow("escaped comma") << "/a\\,b";
    QTest::newRow("newline and tab") << "/a\nb\tc";
    QTest::newRow("carriage return") << "/x\ry";
    // Two literals, because the compiler would read \x01fb as one escape. The file has the same
    // trouble: after a hex escape an "f" must not be taken as a further digit of it.
    QTest::newRow("control character before a hex digit") << QStringLiteral("/a\x01") + QStringLiteral("fb");
    // QSettings marks typed values with a leading "@" and therefore doubles one that belongs to
    // the text: "@home" is stored as "@@home".
    QTest::newRow("at sign first") << "@home";
    QTest::newRow("hash and brackets") << "#[x]";
    QTest::newRow("umlauts") << "/srv/Größe/Übung";
    QTest::newRow("outside the BMP") << QString::fromUtf8("/srv/\xF0\x9F\x98\x80");
    QTest::newRow("single quotes") << "'/a'";
    QTest::newRow("looks like a list") << "a, b";
}

void TestSettings::valuesQSettingsWrote()
{
    QFETCH(QString, value);
    ConfigHome home;
    {
        QSettings store(home.file(), QSettings::IniFormat);
        store.setValue(QStringLiteral("settings/pathRevisionRoot"), value);
        store.setValue(QStringLiteral("settings/excludeFolder"), QStringLiteral("1"));
    }
    QCOMPARE(Settings::load(m_fs)->pathRevisionRoot, value);
    QVERIFY(Settings::load(m_fs)->excludeFolder);

    // What we write, QSettings and we read back the same.
    QVERIFY(Settings::save(m_fs, sample(value)).ok());
    QCOMPARE(Settings::load(m_fs)->pathRevisionRoot, value);
    QSettings store(home.file(), QSettings::IniFormat);
    QCOMPARE(store.status(), QSettings::NoError);
    QCOMPARE(store.value(QStringLiteral("settings/pathRevisionRoot")).toString(), value);
    QCOMPARE(store.value(QStringLiteral("settings/excludeFolder")).toString(), QStringLiteral("1"));
}

void TestSettings::bytesThatAreNotUtf8()
{
    ConfigHome home;
    const QByteArray file =
        "[settings]\npathRevisionRoot=/rev\npathSourceRoot=/srv/s\xe4\nexcludeFolder=0\ncloneUnchanged=1\n";
    home.writeBytes(file);
    const QString source = fromNativePath(QByteArrayLiteral("/srv/s\xe4"));
    QCOMPARE(Settings::load(m_fs)->pathSourceRoot, source);
    QCOMPARE(toNativePath(Settings::load(m_fs)->pathSourceRoot), QByteArrayLiteral("/srv/s\xe4"));

    // Closing with the same values leaves the file as it was, byte for byte.
    QVERIFY(Settings::save(m_fs, {QStringLiteral("/rev"), source, false, true}).ok());
    QCOMPARE(home.bytes(), file);

    // A new value with such bytes is written as those bytes.
    const QString other = fromNativePath(QByteArrayLiteral("/mnt/\xff\xfe-\xc3\xa4"));
    QVERIFY(Settings::save(m_fs, {other, source, false, true}).ok());
    QCOMPARE(home.bytes(),
             QByteArrayLiteral("[settings]\npathRevisionRoot=/mnt/\xff\xfe-\xc3\xa4\npathSourceRoot=/srv/s\xe4\n"
                               "excludeFolder=0\ncloneUnchanged=1\n"));
    QCOMPARE(Settings::load(m_fs)->pathRevisionRoot, other);
}

void TestSettings::unrepresentableValueLeavesTheStoredOne()
{
    ConfigHome home;
    home.writeBytes("[settings]\npathRevisionRoot=/rev\n");
    // A lone surrogate that stands for no byte names no file.
    const QString broken = QStringLiteral("/neu") + QChar(0xD800);
    const QString withNul = QStringLiteral("/neu") + QChar(0) + QStringLiteral("x");
    QVERIFY(Settings::save(m_fs, {broken, withNul, false}).ok());
    QCOMPARE(home.bytes(), QByteArrayLiteral("[settings]\npathRevisionRoot=/rev\nexcludeFolder=0\ncloneUnchanged=0\n"));
    QCOMPARE(Settings::load(m_fs)->pathRevisionRoot, QStringLiteral("/rev"));
}

void TestSettings::otherLinesStay()
{
    ConfigHome home;
    home.writeBytes("; written by hand\r\n"
                    "[General]\nfoo=1\n\n"
                    "[settings]\nnote=keep me\npathRevisionRoot=/old\nexcludeFolder=1\n\n"
                    "[other]\nK=x, y\nno equals sign here\n");
    QVERIFY(Settings::save(m_fs, sample(QStringLiteral("/neu"))).ok());
    QCOMPARE(home.bytes(), QByteArrayLiteral("; written by hand\r\n"
                                             "[General]\nfoo=1\n\n"
                                             "[settings]\nnote=keep me\npathRevisionRoot=/neu\nexcludeFolder=1\n"
                                             "pathSourceRoot=/srv/projekte\ncloneUnchanged=1\n\n"
                                             "[other]\nK=x, y\nno equals sign here\n"));
    const StoredSettings back = Settings::load(m_fs).value();
    QCOMPARE(back.pathRevisionRoot, QStringLiteral("/neu"));
    QCOMPARE(back.pathSourceRoot, QStringLiteral("/srv/projekte"));
}

void TestSettings::unparsableFileIsKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QByteArray binary;
    for (int i = 0; i < 512; ++i)
        binary += char((i * 37) & 0xFF);
    QTest::newRow("binary") << binary << "Nullbytes";
    QTest::newRow("zeros a crash left") << QByteArray(300, '\0') << "Nullbytes";
    QTest::newRow("text without groups") << QByteArray("just some words\nand more = here\n")
                                         << "Zeile 1 ist weder eine Gruppe noch eine Einstellung";
    QTest::newRow("broken group header") << QByteArray("[settings\npathRevisionRoot=/x\n[\n=\n\"\n")
                                         << "In Zeile 1 ist die Gruppe nicht";
    QTest::newRow("no equals sign in the group")
        << QByteArray("[settings]\npathRevisionRoot=/x\npathSourceRoot /srv\n") << "Zeile 3 ist weder";
    QTest::newRow("quote left open") << QByteArray("[settings]\npathRevisionRoot=\"/mnt/server\n")
                                     << "In Zeile 2 ist ein Anführungszeichen nicht geschlossen";
    QTest::newRow("setting without its group")
        << QByteArray("pathRevisionRoot=/mnt/server\n") << "„pathRevisionRoot“ in Zeile 1 steht nicht in der Gruppe";
    QTest::newRow("group written otherwise") << QByteArray("[Settings]\npathRevisionRoot=/mnt/server\n")
                                             << "„pathRevisionRoot“ in Zeile 2 steht nicht in der Gruppe";
}

// A file that is there but cannot be parsed: the reason and the file are
// told, the defaults are never taken for the user's values, and saving
// leaves the file byte for byte.
void TestSettings::unparsableFileIsKept()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    ConfigHome home;
    home.writeBytes(content);
    const Result<StoredSettings> loaded = Settings::load(m_fs);
    QVERIFY(!loaded.ok());
    QVERIFY2(loaded.error().startsWith(
                 QStringLiteral("Die Einstellungsdatei „%1“ kann nicht gelesen werden: ").arg(home.file())),
             qPrintable(loaded.error()));
    QVERIFY2(loaded.error().contains(reason), qPrintable(loaded.error()));
    const Result<void> saved = Settings::save(m_fs, sample(QStringLiteral("/rev/neu")));
    QVERIFY(!saved.ok());
    QVERIFY2(saved.error().contains(home.file()), qPrintable(saved.error()));
    QCOMPARE(home.bytes(), content);
}

void TestSettings::unreadableFileIsKept_data()
{
    QTest::addColumn<int>("op");  // what fails
    QTest::addColumn<QString>("reason");
    QTest::newRow("the file cannot be read") << int(FsOp::Read) << "Zugriff verweigert";
    QTest::newRow("its folder cannot be looked into") << int(FsOp::Kind) << "Ein-/Ausgabefehler";
}

void TestSettings::unreadableFileIsKept()
{
    QFETCH(int, op);
    QFETCH(QString, reason);
    ConfigHome home;
    const QByteArray content("[settings]\npathRevisionRoot=/mnt/server\n");
    home.writeBytes(content);
    InjectingFs fs;
    fs.fault = [&](FsOp what, const QString &path) {
        return int(what) == op && path == home.file() ? reason : QString();
    };
    const Result<StoredSettings> loaded = Settings::load(fs);
    QVERIFY(!loaded.ok());
    QCOMPARE(loaded.error(),
             QStringLiteral("Die Einstellungsdatei „%1“ kann nicht gelesen werden: %2.").arg(home.file(), reason));
    QVERIFY(!Settings::save(fs, sample(QStringLiteral("/rev/neu"))).ok());
    QCOMPARE(home.bytes(), content);
}

void TestSettings::readableFileWithoutSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("comments and blank lines") << QByteArray("; notes\n# more\n\n");
    QTest::newRow("another program's group") << QByteArray("[other]\nK=x\nno equals sign here\n");
}

// No settings in a readable file: the built-in defaults, and the first save
// writes the values below what was there.
void TestSettings::readableFileWithoutSettings()
{
    QFETCH(QByteArray, content);
    ConfigHome home;
    home.writeBytes(content);
    const Result<StoredSettings> loaded = Settings::load(m_fs);
    QVERIFY_RESULT(loaded);
    QCOMPARE(loaded->pathRevisionRoot, Settings::defaults().pathRevisionRoot);
    QCOMPARE(loaded->cloneUnchanged, Settings::defaults().cloneUnchanged);
    QVERIFY_RESULT(Settings::save(m_fs, sample(QStringLiteral("/rev/neu"))));
    QVERIFY(home.bytes().startsWith(content));
    const StoredSettings back = Settings::load(m_fs).value();
    QCOMPARE(back.pathRevisionRoot, QStringLiteral("/rev/neu"));
    QCOMPARE(back.pathSourceRoot, QStringLiteral("/srv/projekte"));
    QVERIFY(back.excludeFolder);
}

void TestSettings::realWriteFailure()
{
    ConfigHome home;
    // The settings file's name is taken by a folder: nothing can be written.
    QVERIFY(QDir().mkpath(home.file()));
    const Result<void> saved = Settings::save(m_fs, sample(QStringLiteral("/rev")));
    QVERIFY(!saved.ok());
    // The message must name the file, or the user could not tell which name is blocked.
    QVERIFY(saved.error().contains(home.file()));
}

void TestSettings::savingKeepsWhatTheFileIs_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("mode");  // the file's permission bits before, and after
    QTest::newRow("private file") << "file" << 0600;
    QTest::newRow("file shared with the group") << "file" << 0640;
    // The mode 0 means that the permission bits are not compared in this row.
    QTest::newRow("link to a file kept elsewhere") << "link" << 0;
    QTest::newRow("folder not made yet") << "no folder" << 0;
}

void TestSettings::savingKeepsWhatTheFileIs()
{
    QFETCH(QString, form);
    QFETCH(int, mode);
    ConfigHome home;
    QString written = home.file();  // where the bytes land
    if (form == QLatin1String("file")) {
        home.writeBytes("[settings]\npathRevisionRoot=/alt\n");
        QCOMPARE(::chmod(qPrintable(home.file()), mode_t(mode)), 0);
    } else if (form == QLatin1String("link")) {
        written = home.folder() + QStringLiteral("/dotfiles/backup.ini");
        QVERIFY(QDir().mkpath(home.folder() + QStringLiteral("/dotfiles")));
        QFile target(written);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("[settings]\npathRevisionRoot=/alt\n");
        target.close();
        QCOMPARE(::symlink("dotfiles/backup.ini", qPrintable(home.file())), 0);
    } else {
        const QString config = home.folder() + QStringLiteral("/neu/tiefer");
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        written = config + QStringLiteral("/backup.ini");
    }

    QVERIFY(Settings::save(m_fs, sample(QStringLiteral("/rev"))).ok());
    QCOMPARE(Settings::load(m_fs)->pathRevisionRoot, QStringLiteral("/rev"));
    QFile back(written);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QVERIFY(back.readAll().startsWith("[settings]\npathRevisionRoot=/rev\n"));
    // Replaced whole: nothing but the file is left beside it.
    QCOMPARE(namesIn(QFileInfo(written).path()), QStringList{QStringLiteral("backup.ini")});
    struct stat st;
    QCOMPARE(::stat(qPrintable(written), &st), 0);
    if (mode != 0)
        QCOMPARE(st.st_mode & 07777, mode_t(mode));
    if (form == QLatin1String("link"))
        QVERIFY(QFileInfo(home.file()).isSymLink());
}

void TestSettings::failedReplaceLeavesTheNameAsItWas()
{
    QTemporaryDir dir;
    const QString taken = dir.path() + QStringLiteral("/backup.ini");
    // mkpath makes both levels, so the name is taken by a folder that is not empty.
    QVERIFY(QDir().mkpath(taken + QStringLiteral("/inside")));
    const Result<void> replaced = m_fs.replaceFile(taken, "[settings]\n");
    QVERIFY(!replaced.ok());
    QCOMPARE(replaced.error(), QStringLiteral("ist ein Ordner"));
    // The new content may have been put beside the target first; after the failure no such file
    // may remain.
    QCOMPARE(namesIn(dir.path()), QStringList{QStringLiteral("backup.ini")});
    QCOMPARE(namesIn(taken), QStringList{QStringLiteral("inside")});
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
