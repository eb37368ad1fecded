// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The German texts of the version record (RepositoryTexts.h, which includes
// them): the marker, the completion's note, the inventory, and what the
// version list and the properties say of them.
#include <QString>

namespace RepositoryTexts {

// --- a version's marker and the completion's note (read back by the record: keep the wording)
inline QString markerTitle()
{
    return QStringLiteral("Diese Version ist unvollständig.");
}
inline QString markerExplained()
{
    return QStringLiteral("Ablagor legt diese Datei an, bevor es etwas in die Version kopiert, und entfernt sie erst, "
                          "wenn alles gesichert ist. Ist sie noch da, wurde die Revisionierung abgebrochen, ist "
                          "fehlgeschlagen oder das Programm wurde mittendrin beendet.");
}
inline QString markerTemporaryFiles()
{
    return QStringLiteral(
        "Die Version kann versteckte temporäre Dateien enthalten (Namen wie „.NAME.ablagor-…“): Reste "
        "von Kopien, die nicht fertig wurden. Sie gehören nicht zur Version; alle anderen Dateien "
        "sind vollständig.");
}
inline QString markerBegun()
{
    return QStringLiteral("Begonnen: %1 von %2");
}
inline QString markerNotKnownYet()
{
    return QStringLiteral("Was nicht gesichert wurde, steht erst am Ende der Revisionierung fest.");
}
inline QString markerError()
{
    return QStringLiteral("Fehler: ");
}
inline QString markerErrorAtEnd()
{
    return QStringLiteral("Fehler am Ende: ");
}
inline QString markerNotSaved()
{
    return QStringLiteral("Nicht gesichert (%1):");
}
inline QString markerNotReached()
{
    return QStringLiteral("Nicht erreicht, da abgebrochen (%1):");
}
inline QString markerStateBegun()
{
    return QStringLiteral("Stand: begonnen");
}
inline QString markerStateStopped()
{
    return QStringLiteral("Stand: abgebrochen");
}
inline QString markerStateEnded()
{
    return QStringLiteral("Stand: beendet");
}
// The lines of the completion's note, read back by the version's properties
// (completionNoteTexts): a completion that made the version whole, and one
// that did not (%3: the version's state word then).
inline QString completionNoteDone()
{
    return QStringLiteral("vervollständigt am %1 von %2");
}
inline QString completionNoteEnded()
{
    return QStringLiteral("Vervollständigung am %1 von %2: %3");
}
inline QString completionNoteNotTaken()
{
    return QStringLiteral("Seit dem Beginn der Revisionierung geändert – nicht übernommen (%1):");
}

// --- a version's inventory
inline QString inventoryDamaged()
{
    return QStringLiteral("Inhaltsverzeichnis beschädigt");
}
inline QString inventoryFactUser()
{
    return QStringLiteral("Benutzer: %1 (angemeldet als %2 auf %3)");
}
inline QString inventoryFactComment()
{
    return QStringLiteral("Kommentar: %1");
}
inline QString inventoryFactPartial()
{
    return QStringLiteral("Teilbackup: nur ein Teil der Dateien wurde gesichert.");
}
inline QString inventoryFactTimes()
{
    return QStringLiteral("Revisionierung: %1 bis %2 (%3)");
}
inline QString inventoryFactsFromName()
{
    return QStringLiteral("Benutzer und Kommentar stammen aus dem Ordnernamen.");
}
inline QString foreignInventory()
{
    return QStringLiteral("Nicht beachtet: fremdes Inhaltsverzeichnis von %1");
}
inline QString inventoryDamagedBecause()
{
    return QStringLiteral("Das Inhaltsverzeichnis „%1“ ist beschädigt: %2");
}
inline QString inventoryUnreadable()
{
    return QStringLiteral("Das Inhaltsverzeichnis „%1“ konnte nicht gelesen werden: %2");
}
inline QString inventoryNotAFile()
{
    return QStringLiteral("es ist keine gewöhnliche Datei.");
}
inline QString inventoryNoTitle()
{
    return QStringLiteral("seine erste Zeile ist nicht die eines Inhaltsverzeichnisses.");
}
inline QString inventoryLineWrong()
{
    return QStringLiteral("Zeile %1 ist ungültig.");
}
inline QString inventoryCutShort()
{
    return QStringLiteral("es endet vor seiner letzten Zeile (abgeschnitten).");
}
inline QString inventoryTextAfterEnd()
{
    return QStringLiteral("nach seiner letzten Zeile steht noch etwas.");
}
inline QString inventoryWrongCount()
{
    return QStringLiteral("es nennt %1 Einträge, enthält aber %2.");
}
inline QString inventoryWrongDigest()
{
    return QStringLiteral("seine Prüfsumme stimmt nicht (ein Byte wurde geändert).");
}
inline QString inventoryLaterFormat()
{
    return QStringLiteral("Das Inhaltsverzeichnis hat das Format %1, das diese Ablagor-Version nicht lesen kann.");
}
inline QString inventoryOtherChecksum()
{
    return QStringLiteral("Das Inhaltsverzeichnis nennt die Prüfsumme „%1“, die diese Ablagor-Version nicht kennt.");
}

// --- what a marker says of its run (read back by parseRunFacts: keep the wording)
inline QString markerUser()
{
    return QStringLiteral("Benutzer: ");
}
inline QString markerHost()
{
    return QStringLiteral("Rechner: ");
}
inline QString markerLogin()
{
    return QStringLiteral("Anmeldename: ");
}
inline QString markerComment()
{
    return QStringLiteral("Kommentar: ");
}
inline QString markerPid()
{
    return QStringLiteral("Prozess: ");
}
inline QString markerProgramStart()
{
    return QStringLiteral("Programmstart: ");
}
inline QString markerRunStart()
{
    return QStringLiteral("Revisionierung seit: ");
}
inline QString markerCompletingSince()
{
    return QStringLiteral("Vervollständigung seit: ");
}
inline QString markerUnderscore()
{
    return QStringLiteral("Ohne Ordner mit „_“ auf oberster Ebene: ");
}
inline QString markerYes()
{
    return QStringLiteral("ja");
}
inline QString markerNo()
{
    return QStringLiteral("nein");
}
inline QString markerLeftOutHeading()
{
    return QStringLiteral("Nicht ausgewählt (");
}
// The words and line starts a marker or a note is read back by: those of
// the lines above, as every version of the program wrote them.
inline QString markerStateLine()
{
    return QStringLiteral("\nStand: ");
}
inline QString markerStateEndedWord()
{
    return QStringLiteral("beendet");
}
inline QString markerStateStoppedWord()
{
    return QStringLiteral("abgebrochen");
}
inline QString markerNotSavedStart()
{
    return QStringLiteral("Nicht gesichert (");
}
inline QString markerNotReachedStart()
{
    return QStringLiteral("Nicht erreicht, da abgebrochen (");
}
inline QString completionNoteDoneStart()
{
    return QStringLiteral("vervollständigt am ");
}
inline QString completionNoteEndedStart()
{
    return QStringLiteral("Vervollständigung am ");
}
inline QString completionNoteNotTakenStart()
{
    return QStringLiteral("Seit dem Beginn");
}

// --- what the version's properties say of its marker's facts
inline QString factsUnknownCreator()
{
    return QStringLiteral("Wer sie angelegt hat, steht nicht in der Markierung (ältere Ablagor-Version).");
}
inline QString factUnknown()
{
    return QStringLiteral("unbekannt");
}
inline QString factCreatedBy()
{
    return QStringLiteral("Angelegt von: %1");
}
inline QString factHost()
{
    return QStringLiteral("Rechner: %1");
}
inline QString factPid()
{
    return QStringLiteral("Prozess-ID: %1");
}
inline QString factProgramStarted()
{
    return QStringLiteral("Programm gestartet: %1");
}
inline QString factRunStarted()
{
    return QStringLiteral("Revisionierung begonnen: %1");
}
inline QString factCompletionStarted()
{
    return QStringLiteral("Vervollständigung begonnen: %1");
}
inline QString factRefreshed()
{
    return QStringLiteral("Zuletzt aktualisiert: %1");
}
inline QString factChoiceUnknown()
{
    return QStringLiteral("Auswahl: unbekannt");
}
inline QString factChoiceAll()
{
    return QStringLiteral("Auswahl: alle Dateien");
}
// %1: factOneEntry or factEntries, %2: factWithoutUnderscore or nothing.
inline QString factChoiceLeftOut()
{
    return QStringLiteral("Auswahl: %1 nicht ausgewählt%2");
}
inline QString factOneEntry()
{
    return QStringLiteral("1 Eintrag");
}
inline QString factEntries()
{
    return QStringLiteral("%1 Einträge");
}
inline QString factWithoutUnderscore()
{
    return QStringLiteral(", ohne Ordner mit „_“");
}

inline QString foreignMark()
{
    return QStringLiteral("Nicht beachtet: fremde Markierung von %1");
}

// The one word for each state of a version that is not whole, as the version
// list shows it after the comment and every box, stderr and the properties
// name it: a run stopped or killed, and a run that ended without saving all.
inline QString stateStopped()
{
    return QStringLiteral("abgebrochen");
}
inline QString stateIncomplete()
{
    return QStringLiteral("unvollständig");
}
inline QString stateSuffix()
{
    return QStringLiteral(" (%1)");
}
inline QString stateLive()
{
    return QStringLiteral(" (wird angelegt)");
}
inline QString stateLiveBy()
{
    return QStringLiteral(" (wird angelegt: %1 auf %2, seit %3)");
}
// The first line of the version's properties, by state.
inline QString propertiesLive()
{
    return QStringLiteral("Diese Version wird gerade angelegt.");
}
inline QString propertiesStopped()
{
    return QStringLiteral("Diese Version ist %1: Ihre Revisionierung wurde angehalten oder mittendrin beendet.");
}
inline QString propertiesIncomplete()
{
    return QStringLiteral("Diese Version ist %1: Nicht alles konnte gesichert werden.");
}

}  // namespace RepositoryTexts
