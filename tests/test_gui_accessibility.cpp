// SPDX-License-Identifier: GPL-3.0-or-later
// Every window as a screen reader meets it, on Qt's own accessibility
// interfaces: each control the user works with (a button, a box, a list, a
// progress bar) has a name, and no list's column is read out as its number.
#include "testsupport/dialogTour.h"
#include "testsupport/windowChecks.h"

#include <QtTest>

class AccessibilityNamesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyControlHasAName();
    void fileTreeColumnIsNamed();
};

void AccessibilityNamesTest::everyControlHasAName()
{
    QStringList faults, windows;
    visitEveryWindow([&](QWidget &window, const QString &name) {
        windows << name;
        for (const QString &fault : unnamedControls(window))
            faults << name + QStringLiteral(": ") + fault;
    });
    for (const char *name : {"frmMain", "frmSearchVersions > frmFileHistory", "frmCompleteVersion"})
        QVERIFY2(windows.contains(QLatin1String(name)), qPrintable(windows.join(QStringLiteral(", "))));
    for (const QString &fault : faults)
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), "controls without a name, listed above");
}

// The file tree hides its header; a screen reader still reads the column's name.
void AccessibilityNamesTest::fileTreeColumnIsNamed()
{
    visitEveryWindow([](QWidget &window, const QString &name) {
        if (name != QLatin1String("frmMain"))
            return;
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(window.findChild<QWidget *>("trvFiles"));
        QVERIFY(tree && tree->tableInterface());
        QCOMPARE(tree->text(QAccessible::Name), QStringLiteral("Dateien"));
        QCOMPARE(tree->tableInterface()->columnDescription(0), QStringLiteral("Dateien"));
    });
}

QTEST_MAIN(AccessibilityNamesTest)
#include "test_gui_accessibility.moc"
