// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The German texts of the repository layer that the user sees, in one
// place (the version record's in RecordTexts.h, included here); a text with
// %1, %2 … gets its values where it is used.
#include "repository/RecordTexts.h"

#include <QString>

namespace RepositoryTexts {

inline QString notInRepository()
{
    return QStringLiteral("Diese Datei existiert noch nicht im Repository. Die Datei im Projekt-Ordner wurde also "
                          "vermutlich neu angelegt, oder von einem anderen Platz hierhin verschoben.");
}
inline QString compareError()
{
    return QStringLiteral("Fehler beim Dateivergleich von %1 und %2.");
}
inline QString sizesUnknown()
{
    return QStringLiteral("Die Größe der beiden Dateien konnte nicht ermittelt werden. ");
}
inline QString projectFileLarger()
{
    return QStringLiteral("Die Datei im Projekt-Ordner ist mit %1 um %2 größer als die Datei im Repository. ");
}
inline QString projectFileSmaller()
{
    return QStringLiteral("Die Datei im Projekt-Ordner ist mit %1 um %2 kleiner als die Datei im Repository. ");
}
inline QString sameSize()
{
    return QStringLiteral("Die Datei im Projekt-Ordner und im Repository haben beide eine Größe von %1. ");
}
inline QString datesUnknown()
{
    return QStringLiteral("Das Änderungsdatum der beiden Dateien konnte nicht ermittelt werden. ");
}
inline QString projectFileNewer()
{
    return QStringLiteral("Die Datei im Projekt-Ordner ist um %1 aktueller als die im Repository. ");
}
inline QString projectFileOlder()
{
    return QStringLiteral("Die Datei im Projekt-Ordner ist um %1 älter als die im Repository. ");
}
inline QString filesEqual()
{
    return QStringLiteral("Die beiden Dateien sind gleich. ");
}
inline QString filesDiffer()
{
    return QStringLiteral("Die beiden Dateien unterscheiden sich im Inhalt und sind nicht gleich. ");
}
inline QString folderNotMade()
{
    return QStringLiteral("Der Ordner konnte nicht angelegt werden.");
}
inline QString fileNotCopied()
{
    return QStringLiteral("Die Datei konnte nicht kopiert werden.");
}
inline QString folderUnreadable()
{
    return QStringLiteral("Der Ordner „%1“ kann nicht gelesen werden.");
}
inline QString noNumberLeft()
{
    return QStringLiteral("Im Ordner „%1“ ist keine Versionsnummer mehr frei: Die höchste mögliche Nummer ist "
                          "999.999.999. Es wurde nichts angelegt.");
}
inline QString versionFolderNotMade()
{
    return QStringLiteral("Im Ordner „%1“ kann kein Versionsordner angelegt werden.");
}
inline QString versionFolderNotMadeBecause()
{
    return QStringLiteral("Im Ordner „%1“ kann kein Versionsordner angelegt werden: %2.");
}
inline QString userNameNotAFolderName()
{
    return QStringLiteral("Der Benutzername „%1“ kann nicht Teil eines Ordnernamens sein.");
}
inline QString rootMissing()
{
    return QStringLiteral("Der Revision-root „%1“ ist nicht erreichbar: Es gibt ihn nicht. Ist das Netzlaufwerk "
                          "verbunden?");
}
inline QString rootNotAFolder()
{
    return QStringLiteral("Der Revision-root „%1“ ist nicht erreichbar: Er ist kein Ordner.");
}
inline QString rootUnreachableBecause()
{
    return QStringLiteral("Der Revision-root „%1“ ist nicht erreichbar: %2.");
}
inline QString folderOnTheWayUnreachable()
{
    return QStringLiteral("Der Ordner „%1“ im Repository ist nicht erreichbar: %2.");
}
// The version list of the window, instead of versions it cannot read.
inline QString listUnreachable()
{
    return QStringLiteral("Repository nicht erreichbar: %1");
}
inline QString folderMissing()
{
    return QStringLiteral("Der Ordner „%1“ fehlt.");
}
inline QString noNumberTaken()
{
    return QStringLiteral("Im Ordner „%1“ konnte keine freie Versionsnummer belegt werden: Gleichzeitig legen "
                          "andere Versionen an. Es wurde nichts angelegt. Bitte versuchen Sie es in einem "
                          "Moment noch einmal.");
}
inline QString versionFolderUnreadable()
{
    return QStringLiteral("Der Ordner „%1“ der Version konnte nicht gelesen werden: %2");
}
inline QString restoreFolderNotMade()
{
    return QStringLiteral("Der Ordner kann nicht angelegt werden.");
}
inline QString projectAndVersionOverlap()
{
    return QStringLiteral("Projektordner und Version überschneiden sich; es wird nichts wiederhergestellt.");
}
inline QString notInThisVersion()
{
    return QStringLiteral("„%1“ gibt es in dieser Version nicht.");
}
inline QString trashRefusedQuestion()
{
    return QStringLiteral("Der Papierkorb kann die ersetzte Datei „%1“ nicht aufnehmen: %2.\n\nSollen die Dateien, "
                          "die die Wiederherstellung ersetzt, stattdessen neben ihrem Platz bleiben, umbenannt in "
                          "NAME%3 (hier „%4“)?\n\nMit „Nein“ endet die Wiederherstellung hier: Was schon "
                          "wiederhergestellt ist, bleibt es; alle anderen Dateien bleiben unverändert.");
}
inline QString previousFileNotRenamed()
{
    return QStringLiteral("Die bisherige Datei konnte nicht umbenannt werden: %1");
}
inline QString previousFileInTrash()
{
    return QStringLiteral(" (die bisherige Datei liegt im Papierkorb)");
}
inline QString restoreCounts()
{
    return QStringLiteral("%1 Datei(en) ersetzt, %2 Datei(en) hinzugefügt.");
}
inline QString replacedInTrash()
{
    return QStringLiteral(" Die ersetzten Dateien liegen im Papierkorb.");
}
inline QString replacedBeside()
{
    return QStringLiteral(" Die ersetzten Dateien liegen neben ihrem Platz, umbenannt mit dem Zusatz „%1“.");
}
inline QString replacedInTrashAndBeside()
{
    return QStringLiteral(" %1 der ersetzten Dateien liegen im Papierkorb, %2 neben ihrem Platz, umbenannt mit "
                          "dem Zusatz „%3“.");
}
inline QString restoreStopped()
{
    return QStringLiteral("\n\nDie Wiederherstellung wurde abgebrochen: %1 Datei(en) sind unverändert geblieben.");
}
inline QString notRestored()
{
    return QStringLiteral("\n\nNicht wiederhergestellt (%1):");
}
inline QString andMore()
{
    return QStringLiteral("\n  … und %1 weitere");
}
inline QString comparisonCounts()
{
    return QStringLiteral("%1 hinzugefügt, %2 entfernt, %3 geändert, %4 unverändert");
}
inline QString added()
{
    return QStringLiteral("hinzugefügt");
}
inline QString removed()
{
    return QStringLiteral("entfernt");
}
inline QString changedSize()
{
    return QStringLiteral("geändert (Größe)");
}
inline QString changedDate()
{
    return QStringLiteral("geändert (Datum)");
}
inline QString changedContent()
{
    return QStringLiteral("geändert (Inhalt)");
}
inline QString unreadable()
{
    return QStringLiteral("nicht lesbar");
}
inline QString changed()
{
    return QStringLiteral("geändert");
}
inline QString unknownColumn()
{
    return QStringLiteral("Unknown");
}

inline QString partialBackupWord()
{
    return QStringLiteral("Teilbackup");
}

// --- the check of a version against its inventory
inline QString checkNoInventory()
{
    return QStringLiteral("Version %1 hat noch kein Inhaltsverzeichnis (vor Ablagor mit Inhaltsverzeichnissen "
                          "angelegt) und lässt sich nicht prüfen.");
}
inline QString checkNoInventoryNotWhole()
{
    return QStringLiteral("Version %1 hat noch kein Inhaltsverzeichnis (sie ist nicht vollständig: %2) und lässt "
                          "sich nicht prüfen.");
}
inline QString checkLive()
{
    return QStringLiteral("Version %1 wird gerade angelegt oder vervollständigt und lässt sich erst danach prüfen.");
}
inline QString checkForeignInventory()
{
    return QStringLiteral("Das Inhaltsverzeichnis von Version %1 stammt von %2, nicht vom Besitzer der Version, und "
                          "gilt nicht.");
}
inline QString checkVersionUnreachable()
{
    return QStringLiteral("Der Versions-Ordner „%1“ ist nicht erreichbar: %2");
}
inline QString checkVersionGone()
{
    return QStringLiteral("Der Versions-Ordner „%1“ existiert nicht mehr.");
}
inline QString checkStopped()
{
    return QStringLiteral("Die Prüfung wurde angehalten.");
}
inline QString checkUnreadable()
{
    return QStringLiteral("%1 von %2 Einträgen konnten nicht gelesen werden.");
}
inline QString checkWordContent()
{
    return QStringLiteral("Inhalt geändert");
}
inline QString checkWordMissing()
{
    return QStringLiteral("Fehlt");
}
inline QString checkWordAdded()
{
    return QStringLiteral("Hinzugefügt");
}
inline QString checkWordType()
{
    return QStringLiteral("Art geändert");
}
inline QString checkWordMode()
{
    return QStringLiteral("Rechte geändert");
}
inline QString checkWordUnsealed()
{
    return QStringLiteral("Schreibschutz aufgehoben");
}
inline QString checkWordLink()
{
    return QStringLiteral("Verknüpfung geändert");
}
inline QString checkWordTime()
{
    return QStringLiteral("Datum geändert");
}
inline QString checkWordUnreadable()
{
    return QStringLiteral("Nicht lesbar");
}
inline QString checkVersionFolderItself()
{
    return QStringLiteral("(der Versions-Ordner selbst)");
}
inline QString checkSizeDiffers()
{
    return QStringLiteral("%1 statt %2 Bytes");
}
inline QString checkSameSizeAndTime()
{
    return QStringLiteral("Größe und Datum wie gesichert");
}
inline QString checkSameSize()
{
    return QStringLiteral("gleiche Größe, Datum %1 statt %2");
}
inline QString checkInstead()
{
    return QStringLiteral("%1 statt %2");
}
inline QString checkTypeNow()
{
    return QStringLiteral("gesichert als %1, jetzt %2");
}
inline QString checkNounFolder()
{
    return QStringLiteral("Ordner");
}
inline QString checkNounFile()
{
    return QStringLiteral("Datei");
}
inline QString checkNounLink()
{
    return QStringLiteral("Verknüpfung");
}
inline QString checkKindFolder()
{
    return QStringLiteral("ein Ordner");
}
inline QString checkKindFile()
{
    return QStringLiteral("eine Datei");
}
inline QString checkKindLink()
{
    return QStringLiteral("eine Verknüpfung");
}
inline QString checkKindSpecial()
{
    return QStringLiteral("eine Gerätedatei, Pipe oder ein Socket");
}
inline QString checkLinkNow()
{
    return QStringLiteral("zeigt jetzt auf „%1“");
}
inline QString checkSound()
{
    return QStringLiteral("in Ordnung");
}
inline QString checkOneDeviation()
{
    return QStringLiteral("1 Abweichung");
}
inline QString checkDeviations()
{
    return QStringLiteral("%1 Abweichungen");
}
inline QString checkIncomplete()
{
    return QStringLiteral("nicht vollständig geprüft");
}
inline QString checkIncompleteUnreadable()
{
    return QStringLiteral("nicht vollständig geprüft (%1 nicht lesbar)");
}
inline QString checkNotPossible()
{
    return QStringLiteral("nicht prüfbar");
}
inline QString lastCheck()
{
    return QStringLiteral("zuletzt geprüft am %1 von %2: %3");
}
inline QString noSuchVersion()
{
    return QStringLiteral("Die Version %1 gibt es in diesem Projekt nicht.");
}
inline QString stateFile()
{
    return QStringLiteral("Datei");
}
inline QString stateFiles()
{
    return QStringLiteral("Dateien");
}
inline QString fromVersion()
{
    return QStringLiteral(", aus der Version ");
}
inline QString fromVersions()
{
    return QStringLiteral(", aus den Versionen ");
}
inline QString targetNotAbsolute()
{
    return QStringLiteral("Bitte einen vollständigen Pfad für den Zielordner angeben.");
}
inline QString targetInRepository()
{
    return QStringLiteral("Der Zielordner „%1“ liegt im Repository „%2“ oder enthält es. Ein "
                          "Projektstand wird nie in eine Version oder das Repository geschrieben.");
}
inline QString targetNotAFolder()
{
    return QStringLiteral("„%1“ gibt es schon, und es ist kein Ordner.");
}
inline QString versionFolderUnreadableBecause()
{
    return QStringLiteral("Der Ordner „%1“ kann nicht gelesen werden: %2");
}
inline QString targetNotEmpty()
{
    return QStringLiteral("Der Ordner „%1“ ist nicht leer. Bitte einen neuen oder leeren Ordner wählen: "
                          "Ein Projektstand mischt sich nie mit anderen Dateien.");
}
inline QString targetNotMade()
{
    return QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden: %2");
}
inline QString projectFolderReplaced()
{
    return QStringLiteral("Der Projektordner „%1“ wurde während der Wiederherstellung ersetzt: die Dateien stehen "
                          "in dem Ordner, der vorher dort war, nicht in seinem Ersatz.");
}
inline QString stateNotPlaced()
{
    return QStringLiteral("Der Projektstand wurde in „%1“ geschrieben, konnte aber nicht den Namen „%2“ "
                          "bekommen: %3");
}
inline QString restoredWord()
{
    return QStringLiteral("Wiederhergestellt");
}
inline QString oneFileTakenOver()
{
    return QStringLiteral("1 Datei");
}
inline QString filesTakenOver()
{
    return QStringLiteral("%1 Dateien");
}
inline QString takenFromVersion()
{
    return QStringLiteral("%1 aus Version %2");
}
inline QString andWord()
{
    return QStringLiteral(" und ");
}
inline QString ofWhichTakenOver()
{
    return QStringLiteral("davon %1 übernommen");
}

// %1 and %2 are the two ends of an unbroken run of versions: 3 and 7 give "unverändert in 3–7".
inline QString unchangedRun()
{
    return QStringLiteral("unverändert in %1–%2");
}
inline QString copiesEqual()
{
    return QStringLiteral("Die Fassungen der Versionen %1 und %2 sind gleich. ");
}
inline QString copiesDiffer()
{
    return QStringLiteral("Die Fassungen der Versionen %1 und %2 unterscheiden sich im Inhalt. ");
}
inline QString copiesSameSize()
{
    return QStringLiteral("Beide haben eine Größe von %1. ");
}
// %4 has to be a comparative such as larger() or smaller(). With 7, "5 MB", "2 MB", larger() and 3
// it says that the copy of 7 has 5 MB and is 2 MB larger than that of 3.
inline QString copySizeDiffers()
{
    return QStringLiteral("Die Fassung von %1 ist mit %2 um %3 %4 als die von %5. ");
}
inline QString larger()
{
    return QStringLiteral("größer");
}
inline QString smaller()
{
    return QStringLiteral("kleiner");
}
// "Sie" points back to a copy named in an earlier sentence, so this one cannot come first. %2
// takes newer() or older().
inline QString copyTimeDiffers()
{
    return QStringLiteral("Sie ist um %1 %2 als die von %3. ");
}
inline QString newer()
{
    return QStringLiteral("aktueller");
}
inline QString older()
{
    return QStringLiteral("älter");
}

}  // namespace RepositoryTexts
