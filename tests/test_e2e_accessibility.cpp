// SPDX-License-Identifier: GPL-3.0-or-later
// The built program as a screen reader sees it: on an accessibility bus, a
// small pyatspi script reads the names and states of the text boxes of tab
// "Projekt", the names of the two trees and the progress bar, and the state of
// a tree cell on tab "Dateien".
#include "testsupport/fixture.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Prints one tab-separated line per node of interest, and the test slot below splits these lines
// by position: "text", name, states; "view", role, name; "cell", name, states, actions. A change
// to the order of the fields has to be made on both sides. States and actions are joined with
// commas inside their field. The loop looks for the program up to 100 times with 0.1 s between
// tries, because it registers on the bus some time after it starts; if it stays away, the output
// is just "no-app", which yields no text box in the test.
const char kScript[] = R"PY(
import sys, time, pyatspi
app = None
for _ in range(100):
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == 'Ablagor':
            app = a
    if app is not None:
        break
    time.sleep(0.1)
if app is None:
    print('no-app'); sys.exit(1)
def states(n):
    return ','.join(sorted(pyatspi.stateToString(s) for s in n.getState().getStates()))
def walk(n):
    role = n.getRoleName()
    if role == 'text':
        print('text\t%s\t%s' % (n.name, states(n)))
    elif role in ('progress bar', 'tree', 'tree table', 'table', 'list'):
        print('view\t%s\t%s' % (role, n.name))
    elif role == 'table cell':
        try:
            act = n.queryAction()
            actions = ','.join(act.getName(i) for i in range(act.nActions))
        except NotImplementedError:
            actions = ''
        print('cell\t%s\t%s\t%s' % (n.name, states(n), actions))
    for c in n:
        if c is not None:
            walk(c)
walk(app)
)PY";

// Blocks for up to 60 s and returns standard output alone, with white space trimmed at both ends.
// Exit code and timeout are not reported, so a command that fails to start gives an empty string
// and callers have to judge by the text. An empty env means the child inherits the environment of
// the test.
QString run(const QString &program, const QStringList &args, const QProcessEnvironment &env = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

// QtTest calls initTestCase before the test slot and cleanupTestCase last. The members carry the
// result of the setup from one to the other: two program paths, the environment that points at the
// private bus, and the two processes to stop.
class AccessibilityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void screenReaderSeesNamesAndStates();
    void cleanupTestCase();

private:
    QString m_binary;
    QString m_python;
    QProcessEnvironment m_env;
    // Stays 0 until dbus-launch has reported a pid, which tells cleanupTestCase that there is no
    // daemon to kill.
    qint64 m_busPid = 0;
    // A member and not a local, because the destructor of QProcess kills a process that still
    // runs, and the launcher has to outlive initTestCase.
    QProcess m_launcher;
};

void AccessibilityTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (test.sh runs the tests under xvfb-run)");
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty() || !QFileInfo(launcher).isExecutable()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs dbus-x11, at-spi2-core and xdotool");
    // Debian's own interpreter holds python3-pyatspi, whatever python3 comes first on the PATH.
    m_python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                     : QStringLiteral("python3");
    // Tries the import in the same interpreter that later runs the script; a python3 that is
    // missing, hangs for 20 s or lacks the module leads to a skip.
    QProcess probe;
    probe.start(m_python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        QSKIP("needs python3-pyatspi");
    // Tools that are missing skip the test, but a missing program fails it: an unset
    // ABLAGOR_BINARY gives an empty path, which is not executable.
    m_binary = qEnvironmentVariable("ABLAGOR_BINARY");
    QVERIFY2(QFileInfo(m_binary).isExecutable(), qPrintable("no program at " + m_binary));

    // A session bus of our own, and the accessibility bus on it.
    m_env = QProcessEnvironment::systemEnvironment();
    const QStringList lines =
        run(QStringLiteral("dbus-launch"), {QStringLiteral("--sh-syntax")}).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // A line looks like DBUS_SESSION_BUS_ADDRESS='unix:path=/tmp/x,guid=1f'; and is cut at the
        // first semicolon, then at the first equals sign. The value takes everything from there
        // on, so the equals signs inside the address survive. A line such as "export
        // DBUS_SESSION_BUS_ADDRESS;" gives a key that matches neither name below.
        const QString assignment = line.section(QLatin1Char(';'), 0, 0);
        const QString key = assignment.section(QLatin1Char('='), 0, 0);
        QString value = assignment.section(QLatin1Char('='), 1);
        // Drops the shell quotes: 'abc' has size 5, so mid(1, 3) leaves abc.
        if (value.startsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        if (key == QLatin1String("DBUS_SESSION_BUS_ADDRESS"))
            m_env.insert(key, value);
        else if (key == QLatin1String("DBUS_SESSION_BUS_PID"))
            m_busPid = value.toLongLong();
    }
    QVERIFY2(m_env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), "dbus-launch gave no bus");
    // The environment has to be set before start, or the launcher would attach to the bus of the
    // surrounding session.
    m_launcher.setProcessEnvironment(m_env);
    m_launcher.start(launcher, {QStringLiteral("--launch-immediately")});
    QVERIFY(m_launcher.waitForStarted());
    // waitForStarted says no more than that the process exists; this pause gives it time to bring
    // up the accessibility bus.
    QTest::qWait(1000);
}

void AccessibilityTest::cleanupTestCase()
{
    // The launcher is stopped before the bus it is connected to. Both steps are guarded, so they
    // do nothing when the setup stopped before it reached them.
    if (m_launcher.state() != QProcess::NotRunning) {
        m_launcher.terminate();
        m_launcher.waitForFinished(5000);
    }
    if (m_busPid > 0)
        QProcess::execute(QStringLiteral("kill"), {QString::number(m_busPid)});
}

void AccessibilityTest::screenReaderSeesNamesAndStates()
{
    TempTree root;
    QVERIFY2(root.isValid(), qPrintable(root.errorString()));
    const QString sourceRoot = root.createDir("Projekte");
    const QString project = root.createDir("Projekte/my_tool");
    root.createFile("Projekte/my_tool/a.txt", "alpha");
    const QString config = root.createDir("config");
    {
        // The inner block matters: the destructor of QSettings writes the file, and that has to
        // happen before the program starts and reads it.
        QSettings s(config + "/backup.ini", QSettings::IniFormat);
        s.setValue("settings/pathSourceRoot", sourceRoot);
        s.setValue("settings/pathRevisionRoot", root.createDir("Revisionen"));
    }
    const QString script = root.createFile("read_tree.py", kScript);

    QProcessEnvironment env = m_env;
    // The program finds the backup.ini written above through this directory. The xcb platform
    // gives it a real X window that xdotool can find, and the last variable turns on Qt's
    // accessibility bridge without a running screen reader.
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(m_binary, {project});
    QVERIFY(app.waitForStarted());
    QString window;
    for (int i = 0; i < 100 && window.isEmpty(); ++i) {
        QTest::qWait(100);
        // The title is made from the folder name, so my_tool shows as "My tool". xdotool prints
        // one window id per line and the first one is taken; no match gives an empty string and
        // another round, up to 100.
        window = run("xdotool", {"search", "--onlyvisible", "--name", "^My tool - Ablagor$"}).section('\n', 0, 0);
    }
    QVERIFY2(!window.isEmpty(), "the main window did not appear");
    QTest::qWait(500);
    // Tab "Dateien" builds the tree; tab "Projekt"'s boxes stay in the accessibility tree.
    run("xdotool", {"windowfocus", "--sync", window});
    // Without a window argument the key goes to whichever window has the focus, hence the
    // windowfocus call first.
    run("xdotool", {"key", "--clearmodifiers", "alt+d"});
    QTest::qWait(1000);

    // The script needs the same environment to reach the private bus, and the program has to be
    // alive while it reads, so terminate comes after.
    const QStringList lines = run(m_python, {script}, env).split(QLatin1Char('\n'));
    app.terminate();
    app.waitForFinished(10000);

    // Lines with too few fields are passed over. Text boxes are keyed by name, so of two with the
    // same name the later one counts.
    QMap<QString, QStringList> textStates;
    QStringList cellStates, cellActions, views;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() >= 3 && f[0] == QLatin1String("text"))
            textStates.insert(f[1], f[2].split(QLatin1Char(',')));
        else if (f.size() >= 3 && f[0] == QLatin1String("view"))
            views << f[1] + QLatin1Char(':') + f[2];
        else if (f.size() >= 4 && f[0] == QLatin1String("cell") && f[1] == QLatin1String("a.txt")) {
            cellStates = f[2].split(QLatin1Char(','));
            cellActions = f[3].split(QLatin1Char(','));
        }
    }
    const QString seen = lines.join(QLatin1Char('\n'));
    const std::pair<QString, bool> boxes[] = {{"Quell-Pfad:", true},
                                              {"Relativer Revision-Pfad:", true},
                                              {"Benutzer:", true},
                                              {"Nächste Version:", true},
                                              {"Kommentar (optional):", false}};
    for (const auto &[name, readOnly] : boxes) {
        QVERIFY2(textStates.contains(name), qPrintable("no text box named " + name + " in:\n" + seen));
        // Contains on a list compares whole entries, not parts of them. Both states are checked,
        // so a box that reports neither or both fails.
        QCOMPARE(textStates[name].contains("read only"), readOnly);
        QCOMPARE(textStates[name].contains("editable"), !readOnly);
    }
    // The trees are named by their tabs, the bar (there before any run) by what it measures.
    views.sort();
    // The whole list is compared, so an additional or unnamed tree, table or list fails as well.
    // Sorting makes the result independent of the order in which the script walks the nodes.
    QCOMPARE(views, QStringList({QStringLiteral("progress bar:Fortschritt der Revisionierung"),
                                 QStringLiteral("tree:Dateien"), QStringLiteral("tree:Versionen")}));
    QVERIFY2(!cellStates.isEmpty(), qPrintable("no tree cell a.txt in:\n" + seen));
    QVERIFY(cellStates.contains("checked"));
    // Qt 6.4's bridge passes no "checkable" state (not even for a QCheckBox);
    // the cell's Toggle action is what tells a reader that it can be ticked.
    QVERIFY(cellActions.contains("Toggle"));
    // Logged for information; the missing state does not fail the test.
    if (!cellStates.contains("checkable"))
        qInfo("the accessibility bridge of this Qt does not pass the checkable state");
}

QTEST_GUILESS_MAIN(AccessibilityTest)
#include "test_e2e_accessibility.moc"
