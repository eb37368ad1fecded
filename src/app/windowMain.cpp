// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"
#include "app/DisplayStart.h"
#include "app/MainWindow.h"
#include "app/TerminationSignals.h"
#include "foundation/PosixFileSystem.h"
#include "ui/Localization.h"

#include <QApplication>

// The window program: started by ablagor (see WindowProgram.h).
int main(int argc, char *argv[])
{
    // Started by ablagor when there are no options; started on its own, it
    // answers the options as ablagor does, without a display.
    if (const std::optional<int> code = runCommandLineExplained(argc, argv))
        return *code;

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
