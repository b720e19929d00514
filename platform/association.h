// The .zip association: a desktop entry that starts this program with the archive's path as its one
// argument, made the default application for application/zip in the user's mimeapps.list.
#pragma once

#include <QByteArray>
#include <QString>

namespace association {

// The desktop entry's file name, as mimeapps.list names it.
QString DesktopFileName();

// The Exec= value that starts the program with one file: the program's path, quoted and escaped as the
// desktop entry format asks when it holds a blank or another reserved character (so such a folder
// works), then %f.
QString ExecValue(const QString &programPath);

// The whole desktop entry for the program.
QByteArray DesktopEntry(const QString &programPath);

// The mimeapps.list text with application/zip=kazmo-zip.desktop under [Default Applications]: an
// existing application/zip line there is rewritten, else the line is added to the section (or a
// new section at the end); every other line is kept as it was.
QByteArray WithZipDefault(const QByteArray &mimeappsList);

// Where the entry points when the program's own path has a character that some launcher refuses even
// escaped: a link to the program in our folder of $XDG_DATA_HOME.
QString LinkPath();

struct Outcome {
    bool written = false; // every file written
    QString refusal;      // for the user: the file in the way and why; nothing was written then
};

// Writes the desktop entry to $XDG_DATA_HOME/applications, the icon (SVG text) to the hicolor theme's
// scalable apps folder in $XDG_DATA_HOME/icons, and the default to $XDG_CONFIG_HOME/mimeapps.list,
// each file replaced atomically (a link to one written through to the file it names); then refreshes the
// applications folder's MIME cache when update-desktop-database is installed, in a process of its own
// that the call does not wait for. A program path with characters
// beyond letters, digits and "/._+-" is started through LinkPath(), made or refreshed first, when that path
// has none. Refuses at once, before writing anything, when one of these files (or a desktop entry the
// cache tool reads) is a pipe, device, socket or folder, or something that is no link stands at the
// link's place. written is false when a file could not be written (a mimeapps.list that cannot be
// read is left untouched).
Outcome RegisterZipAssociation(const QString &programPath, const QByteArray &iconSvg);

// Waits for the MIME cache refreshes still running (at most timeoutMs each); true when none runs any
// more. For callers that must know the cache is written or that remove the folders it writes to.
bool WaitForMimeCacheRefresh(int timeoutMs = 30000);

} // namespace association
