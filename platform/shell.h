// The desktop shell as the program uses it: file-type icons looked up by file name, and the desktop's
// list of recent files.
#pragma once

#include <QIcon>
#include <QString>

namespace shell {

// The stable number of the icon the desktop shows for the named file's type. The file need not exist:
// the type comes from the name. Types drawn with the same theme icon get the same number; numbers are
// handed out from 0 in the order the icons are first met and stay for the whole run.
int FileIconNumber(const QString &path);

// The number of the icon the desktop shows for a folder, from the same numbering.
int FolderIconNumber();

// The theme icon with that number (a null icon for a number never handed out).
QIcon IconOfNumber(int number);
// The theme icon name behind the number ("" for a number never handed out).
QString IconNameOfNumber(int number);

// How many times FileIconNumber was asked so far (tests check that cached types ask nothing).
int FileIconLookups();

// Adds the file to $XDG_DATA_HOME/recently-used.xbel (file:// URL, MIME type, this application with
// its exec line, use count and time). Other entries are kept; the file is updated under a lock on
// the list itself (no lock file) and replaced atomically. Returns false, with the list left as it
// was, when it could not be written: the lock stayed taken for a quarter of a second, the list is
// not a regular file (a link, a FIFO) or not an XBEL bookmark list.
bool AddToRecentDocs(const QString &path);

} // namespace shell
