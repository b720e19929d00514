// The registry-shaped settings store: one REGEDIT4 text file per root below
// $XDG_CONFIG_HOME/ORVELsoft/registry/, reached through key handles like the desktop registry.
//
// The file is shared with a sibling product and may be edited by hand. A read never changes it. A
// write rewrites only the line of the value it sets (or adds a line or a section) and keeps every
// other byte, lines it does not understand included. A file that is not a REGEDIT4 file at all (no
// header, NUL bytes), is larger than 16 MiB, or is not a regular file reads as an empty store and is
// never written (ERROR_BADDB, ERROR_FILE_TOO_LARGE, ERROR_ACCESS_DENIED), with one line on stderr. A
// store file that is a symbolic link is read and replaced where the link points, except that a file
// there which the user may not write is never replaced (ERROR_ACCESS_DENIED, one line on stderr).
// Writes wait at most a few seconds for the lock (ERROR_TIMEOUT); each one first removes the
// temporary files that writers killed mid-write left.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// A key handle: one of the two roots, or a handle returned by OpenKey/CreateKey; 0 is no key.
using RegKey = uint32_t;

constexpr RegKey HKEY_CLASSES_ROOT = 0x80000000u;
constexpr RegKey HKEY_CURRENT_USER = 0x80000001u;

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

// Access rights; the program opens and creates its keys with all six (0x3F).
constexpr uint32_t KEY_QUERY_VALUE = 0x01;
constexpr uint32_t KEY_SET_VALUE = 0x02;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x04;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x08;
constexpr uint32_t KEY_NOTIFY = 0x10;
constexpr uint32_t KEY_CREATE_LINK = 0x20;

// Status codes, numbered as the desktop registry numbers them.
constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_FILE_TOO_LARGE = 223;
constexpr long ERROR_MORE_DATA = 234;
constexpr long ERROR_BADDB = 1009;
constexpr long ERROR_CANTWRITE = 1013;
constexpr long ERROR_KEY_DELETED = 1018;
constexpr long ERROR_TIMEOUT = 1460;

namespace kzreg {

// Opens an existing key below parent (a root or an open handle); "a\b" paths, names case-blind.
// Never creates anything; a missing key gives ERROR_FILE_NOT_FOUND and *result = 0.
long OpenKey(RegKey parent, const QString &subKey, uint32_t access, RegKey *result);

// Opens the key, creating it and every missing key above it first.
long CreateKey(RegKey parent, const QString &subKey, uint32_t access, RegKey *result);

// The type and data of a value ("" is the default value). With data null only type and size are
// delivered; with data and a size smaller than the value, ERROR_MORE_DATA and the size needed.
long QueryValue(RegKey key, const QString &name, uint32_t *type, QByteArray *data, uint32_t *size);

// Stores the value with the type and the bytes given, replacing any value of that name. A value
// whose line we cannot read (a deletion "name"=-, a type of another format) keeps its line; the new
// one is written after it and is the one that counts.
long SetValue(RegKey key, const QString &name, uint32_t type, const QByteArray &data);

long CloseKey(RegKey key);

// The store file of a root ("" for an unknown root).
QString StoreFilePath(RegKey root);

} // namespace kzreg
