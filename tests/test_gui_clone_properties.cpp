// SPDX-License-Identifier: GPL-3.0-or-later
// The version properties of a version whose unchanged files were cloned from
// the version before (on an XFS image with reflink): how many files came from
// which version, and the new space beside the files' size.
#include "dialogs/FolderDetailsDialog.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "run/CloneSources.h"
#include "run/RevisionRun.h"
#include "testsupport/guiSupport.h"
#include "testsupport/layoutCheck.h"
#include "testsupport/loopImage.h"
#include "tree/FileSelection.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

ProjectContext contextOn(const QString &local, const QString &revisionRoot)
{
    ProjectContext c;
    c.pathSourceRoot = local + QStringLiteral("/src");
    c.pathSource = c.pathSourceRoot + QStringLiteral("/Projekt");
    c.pathRevisionRoot = revisionRoot;
    c.user = QStringLiteral("mmuster");
    c.cloneUnchanged = true;
    QDir().mkpath(c.pathSource + QStringLiteral("/Pläne"));
    QDir().mkpath(revisionRoot);
    for (int i = 0; i < 5; ++i) {
        QFile file(c.pathSource + QStringLiteral("/Pläne/plan%1.dwg").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(200000 + i, char('a' + i)));
    }
    return c;
}

QString makeVersion(FileSystem &fs, const ProjectContext &context, CopyReport *report)
{
    FileTree tree;
    if (buildFileTree(tree, fs, context.pathSource, false, [](int) { return true; }).result != BuildResult::Done)
        return QString();
    RevisionRun run(fs, context);
    const Result<VersionReservation> reserved = run.reserve();
    if (!reserved)
        return QString();
    *report = run.copy(tree, nullptr);
    return reserved->path;
}

}  // namespace

class TestGuiCloneProperties : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsWhatWasTakenOverAndTheNewSpace();
};

void TestGuiCloneProperties::showsWhatWasTakenOverAndTheNewSpace()
{
    LoopImage xfs;
    QString skip;
    if (xfs.start(QStringLiteral("mkfs.xfs"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("reflink=1")},
                  300, &skip)
        != LoopImage::State::Up)
        QSKIP(qPrintable(skip));
    QTemporaryDir local;
    QVERIFY(local.isValid());
    const ProjectContext context = contextOn(local.path(), xfs.mount() + QStringLiteral("/rev"));
    // The files must be older than the first run by the clone rule's margin.
    QThread::msleep(quint64(kCloneMarginSeconds + 2) * 1000);
    PosixFileSystem fs;
    CopyReport first, second;
    const QString v1 = makeVersion(fs, context, &first);
    QFile changed(context.pathSource + QStringLiteral("/Pläne/plan0.dwg"));
    QVERIFY(changed.open(QIODevice::Append));
    changed.write(QByteArray(100000, 'z'));
    changed.close();
    const QString v2 = makeVersion(fs, context, &second);
    QVERIFY(first.complete() && second.complete());
    QCOMPARE(second.filesCloned, 4);

    FolderDetailsDialog dialog(fs, v2);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.takenOverFinished(), 20000);
    QCOMPARE(child<QLabel>(dialog, "lblFiles")->text(), QStringLiteral("5"));
    QCOMPARE(child<QLabel>(dialog, "lblTakenOver")->text(),
             QStringLiteral("davon 4 Dateien aus Version 001 übernommen"));
    // The size says both: all files, and what only this version holds (the changed file).
    const QString size = child<QLabel>(dialog, "lblSize")->text();
    QVERIFY2(size.startsWith(formatSize(5 * 200000 + 10 + 100000) + QStringLiteral(" (neu belegt: ")),
             qPrintable(size));
    QVERIFY2(size.endsWith(QStringLiteral(" KB)")), qPrintable(size));
    const LayoutReport layout = checkLayout(dialog);
    QVERIFY(layout.controls.contains(QStringLiteral("lblTakenOver")));
    QVERIFY2(layout.faults.isEmpty(), qPrintable(layout.faults.join(QLatin1Char('\n'))));

    // The first version took nothing over: its dialog is as it always was.
    FolderDetailsDialog before(fs, v1);
    before.show();
    QTRY_VERIFY_WITH_TIMEOUT(before.takenOverFinished(), 20000);
    QVERIFY(!before.findChild<QLabel *>(QStringLiteral("lblTakenOver")));
    QCOMPARE(child<QLabel>(before, "lblSize")->text(), formatSize(5 * 200000 + 10));
}

QTEST_MAIN(TestGuiCloneProperties)
#include "test_gui_clone_properties.moc"
