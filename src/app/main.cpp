#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "foundation/FileSystem.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    // Options run without a window, so scripts need no display; this is
    // decided before any QApplication exists.
    if (const std::optional<int> code = runCommandLine(argc, argv))
        return *code;

    // The project path is the whole argument text: a path with blanks that
    // arrived unquoted is still whole. Taken from the raw bytes, so a folder
    // name that is not UTF-8 is kept exactly.
    const QString projectFolder = projectFolderFromArguments(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ablagor"));
    QApplication::setApplicationVersion(QStringLiteral("1.01"));
    // The windows' fixed places are laid out for a small 8-point interface font.
    QFont font = QApplication::font();
    font.setPointSizeF(8.0);
    QApplication::setFont(font);
    FileSystem fs;
    MainWindow window(fs, projectFolder);
    window.show();
    return app.exec();
}
