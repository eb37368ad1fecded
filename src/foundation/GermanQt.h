// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own texts in German, for the programs with and without a window: Qt's
// translations (qtbase_de) and our wording of the command-line parser's texts,
// which are German even where qtbase_de is not installed. QtCore only.
#include <QTranslator>

class QCoreApplication;

// The parser's help and error texts ("Aufruf:", "Unbekannte Option „x“.").
class CommandLineGerman : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Installs both into app, before any argument is parsed; false when
// qtbase_de is not installed (the parser's texts are German all the same).
bool installGermanQtTranslations(QCoreApplication &app);
