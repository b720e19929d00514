// The .zip association: a desktop entry that starts this program with the archive's path as its one
// argument, made the default application for application/zip in the user's mimeapps.list.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace association {

// The desktop entry's file name, as mimeapps.list names it.
QString DesktopFileName();

// The Exec= value that starts the program with one file: the program's path, quoted and escaped as the
// desktop entry format asks when it holds a blank or another reserved character (so such a folder
// works), then %f.
QString ExecValue(const QString &programPath);

// One argument of an Exec line, quoted and escaped by the desktop entry format's rules where it needs it
// (before the file's own string escapes). Thunar's and Nemo's command lines read it alike.
QString ExecArgument(const QString &argument);

// A string value of a key file: backslashes, line breaks and tabs in their escaped form.
QString KeyFileString(const QString &value);

// The whole desktop entry for the program, with the desktop actions "Extract here" and "Extract to…".
QByteArray DesktopEntry(const QString &programPath);

// The mimeapps.list text with application/zip=kazmo-zip.desktop under [Default Applications]: an
// existing application/zip line there is rewritten, else the line is added to the section (or a
// new section at the end); every other line is kept as it was.
QByteArray WithZipDefault(const QByteArray &mimeappsList);

// The list without ours: kazmo-zip.desktop taken out of the application/zip default, the line dropped
// when nothing else is named there; every other line kept as it was.
QByteArray WithoutZipDefault(const QByteArray &mimeappsList);

// Where the entry points when the program's own path has a character that some launcher refuses even
// escaped: a link to the program in our folder of $XDG_DATA_HOME.
QString LinkPath();

struct Outcome {
    bool written = false; // every file written
    QString refusal;      // for the user: the file in the way and why; nothing was written then
};

// Writes the desktop entry to $XDG_DATA_HOME/applications, the icon (SVG text) to the hicolor theme's
// scalable apps folder in $XDG_DATA_HOME/icons, the default to $XDG_CONFIG_HOME/mimeapps.list and the
// file managers' menu entries (desktopmenus::PlanFor, starting the same path as the entry), each file
// replaced atomically (a link to one written through to the file it names); then refreshes the applications
// folder's MIME cache when update-desktop-database is installed, in a process of its own that the call does
// not wait for. A program path with characters beyond letters, digits and "/._+-" is started through
// LinkPath(), made or refreshed first, when that path has none. Refuses at once, before writing anything,
// when one of these files (or a desktop entry the cache tool reads) is a pipe, device, socket or folder, or
// something that is no link stands at the link's place. written is false when a file could not be written (a
// mimeapps.list that cannot be read is left untouched).
Outcome RegisterZipAssociation(const QString &programPath, const QByteArray &iconSvg);

// Takes back what RegisterZipAssociation wrote: the desktop entry, the icon, our link and our default
// in mimeapps.list (a list naming another default is left alone); then refreshes the MIME cache. The
// failures name the file and why; an empty list means everything is gone.
QStringList UnregisterZipAssociation();

// For the files written beside the association: why the file at the path (followed through links) is not
// replaced, as a message for the user; empty for a regular file or none.
QString RefusalOfTarget(const QString &path);
QString Refusal(const QString &path, const QString &why);

struct FileRead {
    QByteArray content;   // empty when there is no file yet
    bool readable = true; // false: one is there but could not be read, so it is left as it is
    QString refusal;
};
// Reads a file of the user's without waiting on a pipe put there in its place.
FileRead ReadWithoutWaiting(const QString &path);

// Replaces the file by a new one renamed over it, with these permissions when any are given.
bool WriteAtomically(const QString &path, const QByteArray &content, QFile::Permissions permissions = {});

// Waits for the MIME cache refreshes still running (at most timeoutMs each); true when none runs any
// more. For callers that must know the cache is written or that remove the folders it writes to.
bool WaitForMimeCacheRefresh(int timeoutMs = 30000);

} // namespace association
