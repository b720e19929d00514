// modTools: settings store, path helpers, number text and the sound file player.
#pragma once

#include "platform/registry.h"

#include <QRegularExpression>
#include <QString>
#include <cstdint>

// --- Paths -------------------------------------------------------------------------------------------

// The path with one "/" at its end (unchanged when it already ends in one).
QString AddBackslash(const QString &path);

// True when the name holds a wildcard (* or ?).
bool HasWildcards(QStringView name);
// The name as an anchored expression: * and ? are wildcards, every other character stands for itself,
// and a trailing ".*" stands for any extension or none, so "tmp.*" also finds "tmp" and "*.*" finds every
// name, with a dot in it or without.
QRegularExpression WildcardExpression(QStringView name, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// True when a directory search for the path finds at least one file or folder (wildcards * and ? in
// the last component honoured, hidden files not counted); any error gives false.
bool PathExists(const QString &path);

// The folder that holds the program file (the engines, the probe file and the sound files live there).
QString ProgramFolder();
// Tests point the program folder at a folder of their own.
void SetProgramFolder(const QString &folder);

// The temporary extract directory where none is stored: kazmo-zip in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), without a "/" at its end.
QString DefaultTempFolder();
// Makes that folder, open to its user only, when it is missing; true when it is there.
bool MakeDefaultTempFolder();

// --- Number text -------------------------------------------------------------------------------------

// The plain number-to-text conversion: one blank before a zero or positive number, "-" before a
// negative one (" 5", "-5", " 1.5"); up to seven significant digits for fractions.
QString NumberText(double n);
QString NumberText(int64_t n);
inline QString NumberText(int n) {
    return NumberText(int64_t(n));
}

// The leading number of a text, blanks skipped; empty or non-numeric text gives 0.
double Val(const QString &text);

// Whole number by rounding, halves to the even neighbour.
int64_t RoundToWhole(double value);

// --- Settings store ----------------------------------------------------------------------------------

// The stored text of HKEY_CURRENT_USER\Software\ORVELsoft\<application>\<section>, value <key>; an
// application named "X.INI" (any case) reads key X and falls back to the profile file X.INI when the
// value is missing and X has at most 8 characters. The default is used only by that fallback.
QString ReadSetting(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &application);
// Stores the text as a REG_SZ value at the same place (".INI" removed; no profile file is written).
void WriteSetting(const QString &section, const QString &key, const QString &value,
                  const QString &application);

// The language of the German-or-English texts: the sibling product's shared "Language" setting where
// it is stored ("English" selects English, any other text German), else the user's locale: the first
// of LC_ALL, LC_MESSAGES and LANG that is set, German for "de..." and English for anything else.
bool TextsInEnglish();

// Registry primitives under ReadSetting and WriteSetting. Keys are opened and created with access 0x3F.
// The registry status of the write (0 success); creates a missing key path first.
long SetRegistryValue(RegKey root, const QString &keyPath, const QString &valueName, const QString &value,
                      uint32_t valueType);
// Creates the key and every missing key above it.
void CreateRegistryKey(RegKey root, const QString &keyPath);
// The value as text (REG_SZ without its last character, REG_DWORD as decimal); empty when absent,
// of another type, or the key cannot be opened. Never creates a key.
QString GetRegistryString(RegKey root, const QString &keyPath, const QString &valueName);
// 0 with value read, -1 for a type other than REG_SZ or REG_DWORD, else the registry's status; value is
// empty unless something was read.
long QueryRegistryValue(RegKey key, const QString &valueName, QString &value);
// Stores REG_SZ text with its terminator, or REG_DWORD from a number text; any other type writes
// nothing and gives ERROR_INVALID_PARAMETER, as does a REG_DWORD text that is no 32-bit number.
long WriteRegistryValue(RegKey key, const QString &valueName, uint32_t valueType, const QString &value);
// The profile reader with a 50-character buffer, so at most 49 characters come back.
QString ReadIniString(const QString &section, const QString &key, const QString &defaultValue,
                      const QString &fileName);

// --- Formatting --------------------------------------------------------------------------------------

// A byte count as "1,023 Byte", "2 KByte", "1.5 MByte", "1.5 GByte".
QString FormatByteSize(int64_t bytes);

// --- Sounds ------------------------------------------------------------------------------------------

// The folder of the sound files shipped with the program: sounds/ in the program's folder.
QString ShippedSoundsFolder();

// Plays snd<number>.wav from the program folder, the sibling product's sound folder or the shipped
// sounds (the first that has it), asynchronously;
// "10" becomes "11" in 55 of 100 draws (written back into number). Missing files are silent.
void PlaySoundFile(QString &number);
// The sound switch shared with the sibling product ("Sound" in its "Main" section) read as a number, as
// the options dialog stores it (" 1"): on when it is not 0, off when nothing is stored.
bool SoundSwitchOn();
// The number that a "10" request plays for the draw r in [0, 1): "10" when round-half-even(r * 10) is
// even and below 10, else "11".
QString SoundNumberForDraw(double r);
