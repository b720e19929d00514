/*
 * Finds the message for an error number by searching a small fixed table that pairs each number
 * with a German and an English text. The language is asked for on each lookup, so nothing is
 * cached between calls.
 */
#include "support/Fehler.h"

#include "support/modTools.h"

namespace {

// One error number with both texts; they point to string literals, so nothing has to be freed.
struct Row {
    int number;
    const char *german; // UTF-8
    const char *english;
};

// 64 shares the texts of 52; 74 has one text for both languages; 62 in German ends in a blank.
const Row rows[] = {
    {52, "Dateiname falsch.", "Wrong filename."},
    {53, "Datei nicht gefunden.", "File not found."},
    {54, "Dateimodus falsch.", "Wrong filemodus."},
    {55, "Datei bereits geöffnet.", "File already opened."},
    {57, "Geräte-Eingabe/Ausgabe-Fehler.", "Device-I/O-Error."},
    {58, "Datei bereits vorhanden.", "File already exists."},
    {59, "Falsche Datensatzlänge.", "Wrong databaselength."},
    {61,
     "Nicht genügend Speicher auf Datenträger. Löschen Sie ein oder mehrere Dateien oder benutzen Sie "
     "einen anderen.",
     "Not enough memory on disc. Delete one or more files, or use another disc."},
    {62, "Eingabe über das Ende der Datei hinaus. ", "Input over end."},
    {63, "Datensatznummer falsch.", "Wrong databasenumber."},
    {64, "Dateiname falsch.", "Wrong filename."},
    {67, "Zu viele Dateien.", "To much files."},
    {68, "Gerät nicht verfügbar.", "Device not available."},
    {70, "Zugriff verweigert.", "Access denied."},
    {71, "Diskette nicht bereit.", "Disc not ready."},
    {74, "Umbenennen auf versch. Laufwerken nicht möglich.",
     "Umbenennen auf versch. Laufwerken nicht möglich."},
    {75, "Pfad-/Dateizugriffsfehler.", "Path-/File-Access-error."},
    {76, "Pfad nicht gefunden.", "Path not found."},
};

} // namespace

// Asks for the language once, before the search, then takes the first row whose number matches. In
// English, 53 gives "File not found."; 56 has no row, so the loop runs out and the caller gets a
// null string, which also tests as empty.
QString ErrorText(int number) {
    const bool english = TextsInEnglish();
    for (const Row &row : rows)
        if (row.number == number)
            return QString::fromUtf8(english ? row.english : row.german);
    return QString();
}
