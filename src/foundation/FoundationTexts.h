// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The German texts of the foundation layer that the user sees, in one place;
// a text with %1, %2 … gets its values where it is used. Three tables keep
// theirs where they are read: the system's reasons by error number
// (errnoText, TextHelpers.cpp), the settings' meanings (ABLAGOR_SETTINGS,
// Settings.h) and Qt's own command-line texts (GermanQt.cpp).
#include <QString>

namespace FoundationTexts {

// The licence as --version and the About box state it.
inline QString licenceLine()
{
    return QStringLiteral("Lizenz: GNU General Public License, Version 3 oder neuer (GPL-3.0-or-later)");
}

inline QString timeNotSetOf()
{
    return QStringLiteral("Das Änderungsdatum von „%1“ konnte nicht gesetzt werden: %2");
}
inline QString changedWhileCopied()
{
    return QStringLiteral("wurde während des Kopierens geändert");
}
inline QString danglingLink()
{
    return QStringLiteral("Die Verknüpfung zeigt ins Leere");
}
inline QString targetKeepsNoLinks()
{
    return QStringLiteral("Das Ziel kann keine Verknüpfungen speichern");
}
inline QString timeNotSet()
{
    return QStringLiteral("Das Änderungsdatum konnte nicht gesetzt werden");
}
inline QString notALink()
{
    return QStringLiteral("keine Verknüpfung");
}
inline QString copiedInPart()
{
    return QStringLiteral("unvollständig kopiert (%1 von %2 Bytes)");
}
inline QString invalidName()
{
    return QStringLiteral("ungültiger Name");
}
inline QString notARegularFile()
{
    return QStringLiteral("keine gewöhnliche Datei");
}
inline QString notWrittenToDisk()
{
    return QStringLiteral("Die Daten konnten nicht auf den Datenträger geschrieben werden: %1");
}
inline QString folderReplaced()
{
    return QStringLiteral("Der Ordner wurde ersetzt, während in ihn geschrieben wurde");
}
inline QString sourceFolderMissing()
{
    return QStringLiteral("Der Ordner fehlt in der Quelle.");
}
inline QString nameNotStorable()
{
    return QStringLiteral("Der Name kann auf dem Ziel nicht gespeichert werden");
}
inline QString nameExists()
{
    return QStringLiteral("Der Name ist auf dem Ziel schon vorhanden");
}
inline QString nameCollidesInCase()
{
    return QStringLiteral("Der Name kollidiert auf dem Ziel mit „%1“ (Groß-/Kleinschreibung)");
}
inline QString nameCollides()
{
    return QStringLiteral("Der Name kollidiert auf dem Ziel mit einem vorhandenen Namen");
}
inline QString trashRefused()
{
    return QStringLiteral("Der Papierkorb hat die Datei nicht angenommen");
}
inline QString settingsNotWritten()
{
    return QStringLiteral("Die Einstellungen konnten nicht in „%1“ geschrieben werden.");
}
inline QString settingsNotWrittenBecause()
{
    return QStringLiteral("Die Einstellungen wurden nicht in „%1“ geschrieben, denn die Datei ist da, kann aber "
                          "nicht gelesen werden (%2): Sie bleibt, wie sie ist.");
}
inline QString settingsUnreadable()
{
    return QStringLiteral("Die Einstellungsdatei „%1“ kann nicht gelesen werden: %2.");
}
inline QString settingsHasNulBytes()
{
    return QStringLiteral("Sie enthält Nullbytes und ist keine Textdatei");
}
inline QString settingsLineNoSetting()
{
    return QStringLiteral("Zeile %1 ist weder eine Gruppe noch eine Einstellung");
}
inline QString settingsGroupNotClosed()
{
    return QStringLiteral("In Zeile %1 ist die Gruppe nicht mit „]“ geschlossen");
}
inline QString settingsQuoteNotClosed()
{
    return QStringLiteral("In Zeile %1 ist ein Anführungszeichen nicht geschlossen");
}
inline QString settingsKeyOutsideGroup()
{
    return QStringLiteral("„%2“ in Zeile %1 steht nicht in der Gruppe [settings]");
}
// After settingsUnreadable, where the command line refuses.
inline QString settingsRefused()
{
    return QStringLiteral("Es wurde nichts getan: Mit den eingebauten Vorgaben statt Ihrer Einstellungen ginge "
                          "eine Sicherung an einen anderen Ort. Bitte berichtigen Sie die Datei.");
}
// After settingsUnreadable, where the window goes on without the file.
inline QString settingsDefaultsUsed()
{
    return QStringLiteral("Ablagor arbeitet jetzt mit den eingebauten Vorgaben und überschreibt die Datei beim "
                          "Beenden nicht. Bitte prüfen Sie die Pfade auf der Karte „Optionen“.");
}
inline QString windowTitleSuffix()
{
    return QStringLiteral(" - Ablagor");
}
inline QString bytesUnit()
{
    return QStringLiteral(" Bytes");
}
inline QString kilobytesUnit()
{
    return QStringLiteral(" KB");
}
inline QString yearsUnit()
{
    return QStringLiteral(" Jahre");
}
inline QString daysUnit()
{
    return QStringLiteral(" Tage");
}
inline QString hoursUnit()
{
    return QStringLiteral(" Stunden");
}
inline QString minutesUnit()
{
    return QStringLiteral(" Minuten");
}
inline QString secondsUnit()
{
    return QStringLiteral(" Sekunden");
}
inline QString outOfMemory()
{
    return QStringLiteral("Nicht genug Arbeitsspeicher.");
}
inline QString unexpectedError()
{
    return QStringLiteral("Unerwarteter Fehler.");
}
inline QString unexpectedErrorWith()
{
    return QStringLiteral("Unerwarteter Fehler: ");
}
inline QString unknownError()
{
    return QStringLiteral("Unbekannter Fehler.");
}

inline QString factShare()
{
    return QStringLiteral("Netzlaufwerk");
}
inline QString factDistributed()
{
    return QStringLiteral("verteiltes Dateisystem (%1)");
}
inline QString factNetwork()
{
    return QStringLiteral("Netzwerk-Dateisystem (%1)");
}
inline QString factNotProbed()
{
    return QStringLiteral("nicht beschreibbar, Fähigkeiten unbekannt");
}
inline QString factIgnoresCase()
{
    return QStringLiteral("ohne Groß-/Kleinschreibung");
}
inline QString factKeepsCase()
{
    return QStringLiteral("mit Groß-/Kleinschreibung");
}
inline QString factTimesTo()
{
    return QStringLiteral("Zeiten auf ");
}
inline QString factNoTimes()
{
    return QStringLiteral("keine Zeiten");
}
inline QString factNoModes()
{
    return QStringLiteral("keine Zugriffsrechte");
}
inline QString factNotSealed()
{
    return QStringLiteral("Versionen nicht schreibgeschützt");
}
inline QString factLinks()
{
    return QStringLiteral("Verknüpfungen");
}
inline QString factNoLinks()
{
    return QStringLiteral("keine Verknüpfungen");
}
inline QString factNoHardLinks()
{
    return QStringLiteral("keine harten Links");
}
inline QString factClones()
{
    return QStringLiteral("Klone");
}
inline QString factNameMax()
{
    return QStringLiteral("Namen bis %1 Zeichen");
}
inline QString factAltersNames()
{
    return QStringLiteral("ändert Namen mit Sonderzeichen");
}
inline QString factRefusesOddNames()
{
    return QStringLiteral("keine Sonderzeichen in Namen");
}
inline QString factsLinePrefix()
{
    return QStringLiteral("Ziel: ");
}

inline QString changeTimeUnknown()
{
    return QStringLiteral("Der Zeitpunkt der letzten Statusänderung ist nicht bekannt.");
}
inline QString permissionBitsNotSet()
{
    return QStringLiteral("Das Dateisystem nimmt keine Rechte an.");
}
inline QString blocksUnknown()
{
    return QStringLiteral("Das Dateisystem sagt nicht, welche Blöcke eine Datei belegt.");
}

}  // namespace FoundationTexts
