// Listing an archive into the main window: title, engine listing, the rows of lvZip, recent files.
#pragma once

#include "engine/ListEntryCallback.h"
#include "session/ArchiveModel.h"

#include <QString>
#include <QStringView>
#include <vector>

class ArchiveSession;
class QLabel;
class QWidget;
class ZipListView;

// The controls of the main window that a listing writes to.
struct ListingTarget {
    ArchiveSession *session = nullptr; // the open archive; lvZip shows its rows
    QWidget *window = nullptr;         // its caption becomes the title + " - KAZMO-Zip"
    QLabel *lblFilename = nullptr;
    QLabel *lblStatus = nullptr;
    ZipListView *lvZip = nullptr;
};

// Makes the window show the archive: the session's archive (the tooltip of lblFilename shows it), the title,
// the engine's listing as rows of lvZip, the view switched by the number of entries, the archive added
// to the recent files. An archive that cannot be listed leaves the list empty and, once the listing
// has ended, is reported in one message box with its path and the engine's reason.
void ViewZip(const ListingTarget &t, const QString &path);
// The message box of an archive that cannot be listed: its path and the reason, an engine line.
void ReportUnlistableArchive(const QString &path, const QString &reason);

// Shortens text with a trailing "..." until it fits the label's width, and leaves the result in text.
// When not even "..." fits, the result is "...".
QString MakeTextShort(QString &text, const QLabel *label);

// The title for an archive path: its last component ("Untitled" when empty) shortened to the label.
QString ShortTitleOf(const QString &path, const QLabel *label);

// Makes the archive the session's open one; the title label's tooltip shows its full path.
void SetCurrentArchive(ArchiveSession &session, QLabel *lblFilename, const QString &path);

// --- The hook's line form -----------------------------------------------------------------------------
// The list takes its rows from the hook's records (ListedRecords.h). These read the rows back from the
// hook's 80-column lines and their facts, the form other readers of the hook get; the list's rows must
// match them.

// The listing text cut into its lines: lines of 80 characters, each followed by the terminator.
std::vector<QStringView> ListingLines(const QString &text, const QString &terminator, size_t expected);

// The row of one 80-column listing line: the date and time from their columns, the name, the size and
// the year taken whole from the entry's facts when there are any (moved out of them). The line cuts names at
// 50 characters and sizes at 7 digits, and its words cannot tell where a name with blanks and digits ends.
ArchiveModel::Entry EntryOfLine(QStringView line, ListedEntry *facts);

// The file type the icon cache is asked for: the text after the last dot of the bare name, the whole
// bare name when it has no dot.
QStringView FileTypeOf(QStringView storedName);
