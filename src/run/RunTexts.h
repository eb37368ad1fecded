// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The German texts of the run layer that the user sees or the command line
// prints, in one place; a text with %1, %2 … gets its values where it is
// used. The marker's headings ("Nicht gesichert (%1):", "Nicht erreicht, da
// abgebrochen (%1):") are also read back by the version scan
// (repository/VersionScan.cpp): change both together.
#include <QString>

namespace RunTexts {

inline QString linkLeavesProject()
{
    return QStringLiteral("Die Verknüpfung zeigt aus dem Projekt hinaus: ");
}
inline QString linkLeadsNowhere()
{
    return QStringLiteral("Die Verknüpfung zeigt ins Leere: ");
}
inline QString linkLeadsToNoFile()
{
    return QStringLiteral("Die Verknüpfung zeigt auf keine gewöhnliche Datei: ");
}
inline QString folderReadInPart()
{
    return QStringLiteral("Der Ordner konnte nicht vollständig gelesen werden.");
}
inline QString folderMissingInProject()
{
    return QStringLiteral("Der Ordner fehlt im Projekt.");
}
inline QString parentFolderNotMade()
{
    return QStringLiteral("Der übergeordnete Ordner „%1“ konnte nicht angelegt werden");
}
inline QString nameNotStored()
{
    return QStringLiteral("Der Name kann auf dem Ziel nicht gespeichert werden");
}
inline QString bytesUnit()
{
    return QStringLiteral("Bytes");
}
inline QString timeLeftPrefix()
{
    return QStringLiteral("noch etwa ");
}
inline QString oneFile()
{
    return QStringLiteral("Datei");
}
inline QString files()
{
    return QStringLiteral("Dateien");
}
inline QString countOf()
{
    return QStringLiteral(" von ");
}
inline QString rootQuestion()
{
    return QStringLiteral("Der Revision-root „%1“ existiert nicht. Ist das Netzlaufwerk verbunden? Soll der Ordner "
                          "angelegt werden?");
}
inline QString detailsIncomplete()
{
    return QStringLiteral("Angaben nicht vollständig. Bitte überprüfen Sie die Programm-Einstellungen.");
}
inline QString alreadyMadeThisSession()
{
    return QStringLiteral("In dieser Sitzung wurde bereits die Version %1 angelegt. Eine Version wird "
                          "nachträglich nie verändert; für eine weitere Version starten Sie Ablagor bitte "
                          "neu.");
}
// Where a refusal sends the user to change a setting (%1 of the advice
// texts below): the window's tab, or for a script, which has no tab, the
// setting's key in backup.ini.
inline QString onOptionsTab()
{
    return QStringLiteral("auf der Karte „Optionen“");
}
inline QString inSettingsFile()
{
    return QStringLiteral("in „%1“ bei %2");
}
inline QString rootNotAbsolute()
{
    return QStringLiteral("Der Revision-root „%1“ ist kein vollständiger Pfad. Es wurde nichts angelegt.\n\n"
                          "Bitte tragen Sie %2 einen Pfad ein, der mit „/“ beginnt.");
}
inline QString repositoryInsideProject()
{
    return QStringLiteral("Der Ordner für die Versionen „%1“ liegt im Projektordner „%2“. Jede Version "
                          "würde alle früheren mit sichern; es wurde nichts angelegt.\n\nBitte wählen "
                          "Sie %3 einen Revision-root außerhalb des Projekts.");
}
inline QString rootUnreachable()
{
    return QStringLiteral("Der Revision-root „%1“ ist nicht erreichbar. Ist das Netzlaufwerk verbunden? "
                          "Es wurde nichts angelegt.\n\nBitte prüfen Sie den Pfad %2.");
}
inline QString projectOutsideSourceRoot()
{
    return QStringLiteral("Der Projektordner „%1“ liegt nicht unterhalb des Quell-roots „%2“. Damit lässt "
                          "sich kein Platz im Repository bestimmen, und es wurde nichts angelegt.\n\nBitte "
                          "prüfen Sie den Quell-root %3.");
}
inline QString projectMissing()
{
    return QStringLiteral("Den Projektordner „%1“ gibt es nicht. Es wurde nichts angelegt.");
}
inline QString commentTooLong()
{
    return QStringLiteral("Der Kommentar ist zu lang: Ein Ordnername darf höchstens %1 Zeichen haben. "
                          "Bitte kürzen Sie den Kommentar.");
}
inline QString repositoryUnreachable()
{
    return QStringLiteral("%1 Es wurde nichts angelegt.\n\nBitte prüfen Sie den Pfad %2.");
}
inline QString rootUnreachableShort()
{
    return QStringLiteral("Der Revision-root „%1“ ist nicht erreichbar.");
}
inline QString reservationFailed()
{
    return QStringLiteral("Der Versionsordner konnte nicht angelegt werden. Es wurde nichts kopiert.\n\n%1");
}
inline QString hintsHeading()
{
    return QStringLiteral("\n\nHinweise:");
}
// The last line of a list cut short.
inline QString moreItems()
{
    return QStringLiteral("  … und %1 weitere");
}
inline QString specialsLeftOut()
{
    return QStringLiteral("\n\n%1 ausgelassen: FIFOs, Sockets und Geräte enthalten keine Daten, die eine "
                          "Version aufnehmen kann.");
}
inline QString oneSpecialEntry()
{
    return QStringLiteral("Ein besonderer Eintrag wurde");
}
inline QString specialEntries()
{
    return QStringLiteral("%1 besondere Einträge wurden");
}
inline QString noPermissionBits()
{
    return QStringLiteral("\n\nDas Ziel speichert keine Zugriffsrechte; die gesicherten Dateien haben dort "
                          "die Rechte der Freigabe.");
}
inline QString backupStopped()
{
    return QStringLiteral("Backup gestoppt");
}
inline QString notMarkedAsBegun()
{
    return QStringLiteral("Die Version %1 konnte nicht als begonnen markiert werden. Es wurde nichts kopiert.\n\n%2");
}
inline QString oneItemMissing()
{
    return QStringLiteral("1 Element fehlt");
}
inline QString itemsMissing()
{
    return QStringLiteral("%1 Elemente fehlen");
}
// %3 of these: the word of the version's state as the version list shows it.
inline QString runFailed()
{
    return QStringLiteral("Bei der Revisionierung ist ein Fehler aufgetreten: %1\n\nDie Version %2 ist in der "
                          "Versionsliste als „%3“ markiert%4.");
}
inline QString stopQuestion()
{
    return QStringLiteral("Revisionierung abbrechen? Die Version %1 wird in der Versionsliste als „%2“ markiert.");
}
inline QString backupCancelled()
{
    return QStringLiteral("Backup abgebrochen");
}
inline QString runStopped()
{
    return QStringLiteral("Die Revisionierung wurde abgebrochen, %2. Die Version %1 ist in der Versionsliste als "
                          "„%3“ markiert.");
}
inline QString copiedButIncomplete()
{
    return QStringLiteral("Die Version %1 wurde kopiert, gilt aber als unvollständig: %2");
}
inline QString versionFolderReplaced()
{
    return QStringLiteral("Der Versionsordner wurde während der Revisionierung ersetzt: „%1“ führt nicht mehr zu "
                          "dem Ordner, in den kopiert wurde. Durch den Ersatz wurde nichts geschrieben; die Version "
                          "gilt nicht als gesichert.");
}
inline QString markerNotWritten()
{
    return QStringLiteral("Die Markierung „%1“ der Version konnte nicht geschrieben werden: %2");
}
inline QString markerNotRemoved()
{
    return QStringLiteral("Die Markierung „%1“ konnte nicht entfernt werden: %2");
}
inline QString inventoryNotWritten()
{
    return QStringLiteral("Das Inhaltsverzeichnis „%1“ der Version konnte nicht geschrieben werden: %2");
}
inline QString inventoryProgram()
{
    return QStringLiteral("Ablagor 1.01");
}
inline QString backupDone()
{
    return QStringLiteral("Backup wurde durchgeführt.");
}
inline QString backupTitle()
{
    return QStringLiteral("Backup");
}
inline QString listUnreadableAfterRun()
{
    return QStringLiteral("Die Version %1 wurde vollständig angelegt, aber die Versionsliste konnte danach "
                          "nicht gelesen werden.\n\n%2");
}
inline QString oneItemCould()
{
    return QStringLiteral("1 Element konnte");
}
inline QString itemsCould()
{
    return QStringLiteral("%1 Elemente konnten");
}
inline QString notAllSaved()
{
    return QStringLiteral("Die Version %1 wurde angelegt, aber %2 nicht gesichert werden:\n\n%3\n\nDie "
                          "betroffenen Einträge bleiben in der Dateiliste orange markiert; die Version ist in "
                          "der Versionsliste als „%4“ markiert.");
}
inline QString backupIncomplete()
{
    return QStringLiteral("Backup unvollständig");
}
inline QString notAllSavedLine()
{
    return QStringLiteral("Die Version %1 wurde angelegt, aber %2 nicht gesichert werden:");
}
inline QString notSavedHeading()
{
    return QStringLiteral("\nNicht gesichert (%1):");
}
inline QString projectUnreadable()
{
    return QStringLiteral("Der Projektordner „%1“ konnte nicht gelesen werden.\n\n%2");
}
inline QString nothingChanged()
{
    return QStringLiteral("Keine Dateien mit geändertem Datum – keine neue Version.");
}
inline QString stoppedBeforeVersion()
{
    return QStringLiteral("Die Revisionierung wurde abgebrochen, bevor eine Version angelegt war. Es "
                          "wurde nichts angelegt.");
}
inline QString projectOutsideSourceRootShort()
{
    return QStringLiteral("Der Projektordner „%1“ liegt nicht unterhalb des Quell-roots „%2“.");
}

inline QString nameHasControlCharacter()
{
    return QStringLiteral("Der Name enthält ein Steuerzeichen, das Windows nicht erlaubt.");
}
inline QString nameHasWindowsCharacter()
{
    return QStringLiteral("Der Name enthält „%1“, das Windows in Namen nicht erlaubt.");
}
inline QString nameEndsWithDot()
{
    return QStringLiteral("Der Name endet mit einem Punkt, den Windows nicht speichert.");
}
inline QString nameEndsWithBlank()
{
    return QStringLiteral("Der Name endet mit einem Leerzeichen, das Windows nicht speichert.");
}
inline QString nameIsDeviceName()
{
    return QStringLiteral("„%1“ ist unter Windows ein reservierter Gerätename.");
}
// Both numbers are bytes, not characters as in pathTooLongForWindows(). In UTF-8 an umlaut takes
// two bytes, so a name of 200 "ä" is 400 bytes long.
inline QString nameTooLong()
{
    return QStringLiteral("Der Name ist %1 Byte lang; das Ziel speichert höchstens %2.");
}
// %1 is the other name of the pair, for example "Plan.txt" when this one is "plan.txt"; a target
// that ignores case sees one name in both.
inline QString nameDiffersInCaseOnly()
{
    return QStringLiteral("Der Name unterscheidet sich von „%1“ nur in der Groß-/Kleinschreibung; "
                          "das Ziel kann nicht beide speichern.");
}
inline QString pathTooLongForWindows()
{
    return QStringLiteral("Der Pfad in der Version ist %1 Zeichen lang; Windows öffnet höchstens %2.");
}
inline QString oneNameUnstorable()
{
    return QStringLiteral("Einen Namen kann das Ziel nicht so speichern, wie er ist:");
}
inline QString namesUnstorable()
{
    return QStringLiteral("%1 Namen kann das Ziel nicht so speichern, wie sie sind:");
}
// Follows the list of names, hence the leading break. The version stays incomplete because copy()
// reports each such name as not saved, and complete() needs a failedCount of 0.
inline QString unstorableLeftOut()
{
    return QStringLiteral("\nSie werden ausgelassen; die Version bleibt unvollständig.");
}

inline QString stateStoppedBeforeWriting()
{
    return QStringLiteral("Abgebrochen, bevor der Projektstand geschrieben wurde. Es wurde nichts "
                          "angelegt.");
}
inline QString stateVersionFolderUnreadable()
{
    return QStringLiteral("Der Ordner der Version konnte nicht gelesen werden.");
}
inline QString stateFileNotCopied()
{
    return QStringLiteral("Die Datei konnte nicht kopiert werden.");
}
inline QString stateWritten()
{
    return QStringLiteral("Der Projektstand von Version %1 steht in „%2“: %3.");
}
inline QString stateIncomplete()
{
    return QStringLiteral("Der Projektstand von Version %1 in „%2“ ist unvollständig: %3 von %4 Dateien wurden "
                          "geschrieben.");
}
inline QString stateStoppedNothingLeft()
{
    return QStringLiteral("Der Projektstand von Version %1 wurde abgebrochen. „%2“ bleibt, wie es war: das schon "
                          "Geschriebene wurde wieder entfernt.");
}
inline QString stateStopped()
{
    return QStringLiteral("\nAbgebrochen: %1 Dateien wurden nicht mehr geschrieben.");
}
inline QString stateNotWritten()
{
    return QStringLiteral("\nNicht geschrieben (%1):");
}
inline QString stateNoUnixModes()
{
    return QStringLiteral("\nDas Ziel speichert keine Unix-Rechte; die Dateien haben dessen eigene.");
}

inline QString unreadableVersions()
{
    return QStringLiteral("%1 Version(en)");
}
inline QString unreadableFolders()
{
    return QStringLiteral("%1 Ordner");
}
inline QString answerIncomplete()
{
    return QStringLiteral("Nicht lesbar: %1; die Antwort ist unvollständig.");
}
inline QString queryOutsideSourceRoot()
{
    return QStringLiteral("Der Projektordner „%1“ liegt nicht unterhalb des Quell-roots „%2“.");
}
inline QString noProjectForFile()
{
    return QStringLiteral("Zu „%1“ gibt es kein Projekt mit Versionen unterhalb des Quell-roots „%2“.");
}
inline QString historyOfFolder()
{
    return QStringLiteral("„%1“ ist ein Ordner; --history zeigt die Versionen einer Datei.");
}
inline QString noPattern()
{
    return QStringLiteral("Bitte ein Suchmuster angeben.");
}

inline QString bookkeepingNameNotSaved()
{
    return QStringLiteral("nicht gesichert: Der Name ist Ablagors eigenen Dateien in der Version vorbehalten.");
}
inline QString changedSinceRunNotTaken()
{
    return QStringLiteral("seit Beginn der Revisionierung geändert – nicht übernommen");
}
inline QString completionQuestion()
{
    return QStringLiteral("Version %1 jetzt vervollständigen?\n\nKopiert wird, was der Version von der Auswahl ihrer "
                          "Revisionierung (begonnen am %2) fehlt. Dateien, die seitdem angelegt oder geändert wurden, "
                          "werden nicht übernommen; die Version bleibt dann unvollständig und nennt sie.");
}
inline QString completionQuestionTitle()
{
    return QStringLiteral("Version vervollständigen");
}
// Before the list of what was not saved, and after it.
inline QString completionNotAllSaved()
{
    return QStringLiteral("Die Version %1 wurde vervollständigt, soweit es ging, aber %2 nicht gesichert werden:\n");
}
inline QString completionStillMarked()
{
    return QStringLiteral("\n\nSie bleibt in der Versionsliste als „%1“ markiert.");
}
inline QString completionStopped()
{
    return QStringLiteral("Die Vervollständigung wurde abgebrochen, %2. Die Version %1 ist in der Versionsliste "
                          "als „%3“ markiert.");
}
inline QString completionFailed()
{
    return QStringLiteral("Bei der Vervollständigung ist ein Fehler aufgetreten: %1\n\nDie Version %2 ist in der "
                          "Versionsliste als „%3“ markiert%4.");
}
inline QString completionNotFinished()
{
    return QStringLiteral("Die Version %1 wurde ergänzt, bleibt aber in der Versionsliste als „%2“ markiert: %3");
}
inline QString completionNoRepository()
{
    return QStringLiteral("Für den Projektordner „%1“ gibt es keinen gültigen Ordner im Repository. Bitte prüfen "
                          "Sie den Quell-root und den Revision-root %2.");
}
inline QString notAVersionNumber()
{
    return QStringLiteral("%1 erwartet die Nummer einer Version, nicht „%2“.");
}
// The hidden folders a share's copy fills before it renames them, left by a killed run.
inline QString stagingFolderRemoved()
{
    return QStringLiteral("1 übrig gebliebener temporärer Ordner entfernt.");
}
inline QString stagingFoldersRemoved()
{
    return QStringLiteral("%1 übrig gebliebene temporäre Ordner entfernt.");
}
inline QString completionChangedSinceRun()
{
    return QStringLiteral("%1 seit Beginn der Revisionierung geändert – nicht übernommen.");
}
inline QString completionNotOwner()
{
    return QStringLiteral("Die Version %1 gehört %2; nur dieser Benutzer oder root kann sie vervollständigen, da "
                          "Ablagor in ihr nur die Markierung ihres Eigentümers beachtet.");
}

// --- the check of versions (--verify, --verify-all, --status)
inline QString verifyTokenSound()
{
    return QStringLiteral("in Ordnung");
}
inline QString verifyTokenDeviations()
{
    return QStringLiteral("Abweichungen");
}
inline QString verifyTokenDamaged()
{
    return QStringLiteral("Inhaltsverzeichnis beschädigt");
}
inline QString verifyTokenIncomplete()
{
    return QStringLiteral("nicht vollständig geprüft");
}
inline QString verifyTokenNotPossible()
{
    return QStringLiteral("nicht prüfbar");
}
inline QString verifyTokenNoInventory()
{
    return QStringLiteral("kein Inhaltsverzeichnis");
}
inline QString verifyVersion()
{
    return QStringLiteral("Version %1");
}
inline QString verifyHeading()
{
    return QStringLiteral("Version %1: %2");
}
inline QString verifyWithoutInventory()
{
    return QStringLiteral("Ohne Inhaltsverzeichnis, nicht geprüft (%1): %2");
}
inline QString verifyNotChecked()
{
    return QStringLiteral("Nicht geprüft: %1");
}
inline QString verifyNoVersions()
{
    return QStringLiteral("Das Projekt hat keine Versionen.");
}
inline QString verifyRecordNotSaved()
{
    return QStringLiteral("Das Ergebnis der Prüfung von Version %1 konnte nicht gespeichert werden: %2");
}
inline QString statusCheckFailed()
{
    return QStringLiteral("Prüfung fehlgeschlagen: %1 vom %2 (%3)");
}

// --- completing a version
inline QString completionImpossible()
{
    return QStringLiteral("Vervollständigen nicht möglich");
}
inline QString completionSettingsIncomplete()
{
    return QStringLiteral("Angaben nicht vollständig. Bitte überprüfen Sie die Programm-Einstellungen.");
}
inline QString completionRootSettings()
{
    return QStringLiteral("pathSourceRoot und pathRevisionRoot");
}
inline QString completionNotAVersion()
{
    return QStringLiteral("„%1“ ist keine Version dieses Projekts.");
}
inline QString completionVersionGone()
{
    return QStringLiteral("Die Version %1 gibt es nicht (mehr).");
}
inline QString completionVersionIsLink()
{
    return QStringLiteral("Die Version %1 ist eine Verknüpfung auf einen anderen Ort; sie wird nur dort "
                          "vervollständigt, wo sie liegt.");
}
inline QString completionProjectUnreachable()
{
    return QStringLiteral("Der Projektordner „%1“ ist nicht erreichbar.");
}
inline QString completionNothingToDo()
{
    return QStringLiteral("Die Version %1 ist vollständig; es gibt nichts zu vervollständigen.");
}
inline QString completionChoiceUnknown()
{
    return QStringLiteral("Für die Version %1 ist nicht bekannt, was sie enthalten sollte (sie wurde von "
                          "einer älteren Ablagor-Version angelegt). Sie kann nicht vervollständigt "
                          "werden.");
}
// %2: completionLiveBy, or nothing where the marker does not say who.
inline QString completionVersionLive()
{
    return QStringLiteral("Die Version %1 wird gerade angelegt%2. Sie kann erst vervollständigt werden, "
                          "wenn diese Revisionierung beendet ist.");
}
inline QString completionLiveBy()
{
    return QStringLiteral(" (von %1 auf %2)");
}
inline QString completionTakenByOther()
{
    return QStringLiteral("Ein anderes Programm vervollständigt die Version gerade.");
}
inline QString completionWasStopped()
{
    return QStringLiteral("Die Vervollständigung wurde abgebrochen.");
}
inline QString completionProjectUnreadable()
{
    return QStringLiteral("Der Projektordner „%1“ konnte nicht gelesen werden: %2");
}
inline QString completionUnknownError()
{
    return QStringLiteral("unbekannter Fehler");
}
inline QString completionNoteNotWritten()
{
    return QStringLiteral("Der Vermerk der Vervollständigung konnte nicht geschrieben werden: ");
}
inline QString completionOneFile()
{
    return QStringLiteral("1 Datei");
}
inline QString completionFiles()
{
    return QStringLiteral("%1 Dateien");
}
// %2: oneFile or files.
inline QString completionTemporariesRemoved()
{
    return QStringLiteral("%1 übrig gebliebene temporäre %2 entfernt.");
}
inline QString completionNothingCopied()
{
    return QStringLiteral("Es musste nichts kopiert werden.");
}
inline QString completionCopiedAndKept()
{
    return QStringLiteral("%1 kopiert, %2 waren schon vollständig.");
}
inline QString completionWhole()
{
    return QStringLiteral("Die Version %1 ist jetzt vollständig. %2");
}
inline QString completionDoneTitle()
{
    return QStringLiteral("Version vervollständigt");
}
inline QString completionStoppedTitle()
{
    return QStringLiteral("Vervollständigen abgebrochen");
}
inline QString completionStillIncompleteTitle()
{
    return QStringLiteral("Version weiterhin unvollständig");
}

// --- --status
inline QString statusNoWholeVersion()
{
    return QStringLiteral("Keine vollständige Version.");
}
inline QString statusNewestWhole()
{
    return QStringLiteral("Neueste vollständige Version: %1 vom %2 (vor %3)");
}
inline QString statusAgeUnknown()
{
    return QStringLiteral("unbekannter Zeit");
}
inline QString statusIncomplete()
{
    return QStringLiteral("Nicht vollständig: %1 vom %2%3");
}

// --- the project's own line in a history
inline QString historyProjectNow()
{
    return QStringLiteral("Projekt (jetzt)");
}
inline QString historyNotInProject()
{
    return QStringLiteral("nicht mehr im Projekt");
}

// --- a run's result
inline QString savedAndTakenOver()
{
    return QStringLiteral("%1 gesichert, %2.");
}

}  // namespace RunTexts
