#include "app/MainWindow.h"
#include "foundation/FileSystem.h"
#include "ui/Localization.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The project path is the whole argument text: a path with blanks that
    // arrived unquoted is still whole. Taken from the raw bytes, so a folder
    // name that is not UTF-8 is kept exactly.
    QByteArray arguments;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            arguments += ' ';
        arguments += argv[i];
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ablagor"));
    QApplication::setApplicationVersion(QStringLiteral("1.01"));
    installGermanTranslations(app);
    // The windows' fixed places are laid out for 8 point Arial.
    QApplication::setFont(designedFont());
    FileSystem fs;
    MainWindow window(fs, fromNativePath(arguments));
    window.show();
    return app.exec();
}
