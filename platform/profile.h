// The profile (INI file) reader: case-blind section and key names, trimmed values, a buffer size cut.
#pragma once

#include <QString>

namespace kzprofile {

// Where a profile file name points: a bare name ("QJ.INI") lies in the user's configuration folder
// ($XDG_CONFIG_HOME), a name with a folder is taken as it stands. A file name that differs only in
// letter case from an existing file finds that file. "" for no file name.
QString ProfilePath(const QString &fileName);

// The value of key in [section] of the file, or the default (its trailing blanks removed) when the
// file, the section or the key is missing; either cut to size - 1 characters. A value in matching
// quotes loses them. Without a file name there is no profile: the result is empty. Returns the
// number of characters in result.
int ReadProfileString(const QString &section, const QString &key, const QString &defaultValue,
                      QString &result, int size, const QString &fileName);

} // namespace kzprofile
