// modTools: settings store, path helpers, number text and the sound file player.
#pragma once

#include <QString>
#include <cstdint>

// --- Paths -------------------------------------------------------------------------------------------

// The path with one "/" at its end (unchanged when it already ends in one).
QString AddBackslash(const QString &path);

// True when a directory search for the path finds at least one file or folder (wildcards * and ? in
// the last component honoured, hidden files not counted); any error gives false.
bool PathExists(const QString &path);

// The folder that holds the program file (the engines, the probe file and the sound files live there).
QString ProgramFolder();
// Tests point the program folder at a folder of their own.
void SetProgramFolder(const QString &folder);

// --- Number text -------------------------------------------------------------------------------------

// The plain number-to-text conversion: one blank before a zero or positive number, "-" before a
// negative one (" 5", "-5", " 1.5"); up to seven significant digits for fractions.
QString NumberText(double n);
QString NumberText(int64_t n);
inline QString NumberText(int n) { return NumberText(int64_t(n)); }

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

// --- Formatting --------------------------------------------------------------------------------------

// A byte count as "1,023 Byte", "2 KByte", "1.5 MByte", "1.5 GByte".
QString FormatByteSize(int64_t bytes);

// --- Sounds ------------------------------------------------------------------------------------------

// Plays snd<number>.wav from the program folder or the sibling product's sound folder, asynchronously;
// "10" becomes "11" in 55 of 100 draws (written back into number). Missing files are silent.
void PlaySoundFile(QString &number);
