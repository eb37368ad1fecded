#include "app/CommandLine.h"
#include "app/DisplayStart.h"
#include "app/MainWindow.h"
#include "app/TerminationSignals.h"
#include "foundation/PosixFileSystem.h"
#include "foundation/TextHelpers.h"
#include "ui/Localization.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Options run without a window, so scripts need no display; this is
    // decided before any QApplication exists. Nothing there should throw; if
    // something does (out of memory), the script is told why in German and
    // gets a failure, not the library's English abort.
    try {
        if (const std::optional<int> code = runCommandLine(argc, argv))
            return *code;
    } catch (...) {
        const QByteArray text = QStringLiteral("Es ist ein Fehler aufgetreten: %1\n")
                                    .arg(exceptionText(std::current_exception()))
                                    .toLocal8Bit();
        std::fputs(text.constData(), stderr);
        return 1;
    }

    // The project path is the whole argument text: a path with blanks that
    // arrived unquoted is still whole. Taken from the raw bytes, so a folder
    // name that is not UTF-8 is kept exactly.
    const QString projectFolder = projectFolderFromArguments(argc, argv);
    TerminationSignals::install();
    beginDisplayStart();  // without a display: a German message and exit code 2
    QApplication app(argc, argv);
    endDisplayStart();
    QApplication::setApplicationName(QStringLiteral("Ablagor"));
    QApplication::setApplicationVersion(QStringLiteral("1.01"));
    installGermanTranslations(app);
    // The windows' fixed places are laid out for 8 point Arial.
    QApplication::setFont(designedFont());
    PosixFileSystem fs;
    MainWindow window(fs, projectFolder);
    window.show();
    return app.exec();
}
