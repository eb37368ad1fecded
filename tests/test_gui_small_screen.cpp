// SPDX-License-Identifier: GPL-3.0-or-later
// Every window on the smallest screen it must fit: 1024×768 at a scale of 2,
// which leaves 512×384 logical pixels. Each opens within the screen's
// available room, and each can be made no larger than that room less a
// window frame, so that its buttons are never off the screen.
#include "testsupport/dialogTour.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What a window manager's title bar and borders take, in logical pixels at scale 2.
const QSize kFrame(16, 40);

}  // namespace

class SmallScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyWindowFitsTheScreen();
};

void SmallScreenTest::everyWindowFitsTheScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->availableGeometry().size(), QSize(512, 384));
    QStringList faults;
    visitEveryWindow([&](QWidget &window, const QString &name) {
        const QRect room = window.screen()->availableGeometry();
        const QRect frame = window.frameGeometry();
        if (window.isVisible() && !room.contains(frame))
            faults << QStringLiteral("%1 opens at %2,%3 %4×%5, beyond the screen's %6×%7")
                          .arg(name)
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(frame.width())
                          .arg(frame.height())
                          .arg(room.width())
                          .arg(room.height());
        const QSize least = window.minimumSize().expandedTo(window.minimumSizeHint());
        if (least.width() + kFrame.width() > room.width() || least.height() + kFrame.height() > room.height())
            faults << QStringLiteral("%1 cannot be smaller than %2×%3").arg(name).arg(least.width()).arg(least.height());
    });
    for (const QString &fault : faults)
        qWarning("%s", qPrintable(fault));
    QVERIFY2(faults.isEmpty(), "windows that do not fit, listed above");
}

int main(int argc, char **argv)
{
    // The screen before the application: a 1024×768 display shown at twice the size.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 768,)"
                      R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
               < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    SmallScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gui_small_screen.moc"
