// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/GermanQt.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <cstring>

QString CommandLineGerman::translate(const char *context, const char *sourceText, const char *disambiguation,
                                     int n) const
{
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    // The null checks come first because strcmp must not be given a null pointer.
    if (!context || !sourceText || std::strcmp(context, "QCommandLineParser") != 0)
        return QString();
    // Quoted as the program's own texts are, „so“.
    static const struct {
        // Compared byte for byte with the text Qt passes in, so punctuation and %1 must match
        // exactly.
        const char *english;
        const char *german;
    } texts[] = {
        {"Usage: %1", "Aufruf: %1"},
        {"Options:", "Optionen:"},
        {"Arguments:", "Argumente:"},
        {"[options]", "[Optionen]"},
        {"Unknown option '%1'.", "Unbekannte Option „%1“."},
        {"Unknown options: %1.", "Unbekannte Optionen: %1."},
        {"Missing value after '%1'.", "Nach „%1“ fehlt ein Wert."},
        {"Unexpected value after '%1'.", "„%1“ nimmt keinen Wert an."},
        {"Displays help on commandline options.", "Zeigt diese Hilfe."},
        {"Displays help including Qt specific options.", "Zeigt die Hilfe mit den Optionen von Qt."},
        {"Displays version information.", "Zeigt die Programmversion."},
    };
    for (const auto &text : texts)
        if (std::strcmp(sourceText, text.english) == 0)
            return QString::fromUtf8(text.german);
    // A null string means "not translated here"; a text without any translation stays English.
    return QString();
}

bool installGermanQtTranslations(QCoreApplication &app)
{
    // The application is the parent and deletes the translator when it is destroyed.
    auto *qt = new QTranslator(&app);
    const bool loaded = qt->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (loaded)
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    // Installed last, so it is asked first: one wording of the parser's texts.
    QCoreApplication::installTranslator(new CommandLineGerman(&app));
    return loaded;
}
