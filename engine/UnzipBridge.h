// UnzipBridge: the only code that talks to the unzip engine. It fills the engine's records, turns
// program text into the engine's 8-bit text and back, serves the engine's hooks and collects what they
// report into the buffers below, which callers read and empty themselves.
#pragma once

#include "engine/EngineText.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// --- Records and buffers (one each, for the whole run) -----------------------------------------------

// Entry names to act on; callers set slot 0 (or leave it unset) and pass the slots in use as a count.
TextRecord &NamesRecord();
// Entry names to leave out; callers leave slot 0 unset and pass 0 as the count.
TextRecord &ExclusionRecord();
// Everything the engine printed, in order; RunUnzip never empties it.
QString &UnzipMessageBuffer();
// One 80-column line per listed entry (see ListEntryCallback.h), each followed by the terminator.
QString &ListingText();
// Appended after each listing line; empty at start, callers set it to "\r\n".
QString &ListingLineTerminator();

// --- Request -----------------------------------------------------------------------------------------

// Lists (listOnly 1) or extracts the archive; includeCount 0 acts on every entry, 1 on the entry in
// NamesRecord()[0]. Flags are 0 or 1 (any non-zero value counts as 1). Returns the engine's result
// (0 success, else its error code), or no value when the engine library or one of its functions could
// not be bound: the call did not happen, and a one-line message was appended to UnzipMessageBuffer().
std::optional<int> RunUnzip(const QString &archivePath, const QString &extractDir, int16_t promptToOverwrite,
                            int16_t overwrite, int16_t listOnly, int16_t honourDirs, int32_t includeCount,
                            int32_t excludeCount);

// Tests the archive's entries (includeCount 0: every one; 1: the one in NamesRecord()[0]): their data is
// read and checked against its CRC, and nothing is written. Encrypted data is given what the password
// source answers. The engine's result, or no value as for RunUnzip.
std::optional<int> TestUnzip(const QString &archivePath, int32_t includeCount);

// A run of requests on one archive (the engine's UzpBeginRun and UzpEndRun): the RunUnzip and TestUnzip
// calls for that archive between the two keep its lock from one to the next instead of taking it anew,
// which costs as much as extracting a small file. The engine lets the lock go whenever a writer waits.
// An engine without runs (or none bound) gives 0 too, and its requests go one by one as outside a run.
int BeginUnzipRun(const QString &archivePath);
int EndUnzipRun();

// --- Where an entry goes ----------------------------------------------------------------------------

// The unzip engine's answer for one entry name.
struct UnzipTarget {
    bool written = false; // false: the engine writes no file for the name (a folder entry, a refused name)
    QString path;         // below the extraction folder, joined by "/"
    bool taken = false;   // something (a file, link, folder, ...) is there already
};

// Asks the engine where extracting the entry of that stored name into extractDir (honourDirs as for
// RunUnzip) writes its file and whether something is there, by the engine's own name rule and walk
// through the folders, which hold for paths of any length. No value when the engine library or the
// function could not be bound: a one-line message was appended to UnzipMessageBuffer().
std::optional<UnzipTarget> UnzipTargetOf(const QString &extractDir, const QString &storedName,
                                         int16_t honourDirs);

// --- The replace question ----------------------------------------------------------------------------

// Answers of the replace question, as the engine expects them.
constexpr int kReplaceNo = 100;   // keep the existing file
constexpr int kReplaceYes = 102;  // replace this file
constexpr int kReplaceNone = 104; // replace no file from here on (Cancel or a closed box)

// Asks the user the text ("Overwrite <name>?") and returns kReplaceYes, kReplaceNo or kReplaceNone.
// The program installs a message box (InstallEnginePrompts); tests install a scripted answer. With no
// prompt installed every question is answered kReplaceNone, so no file is replaced unasked.
using ReplacePrompt = std::function<int(const QString &text)>;
void SetReplacePrompt(ReplacePrompt prompt);

// --- Passwords -------------------------------------------------------------------------------------------

// Gives the password for the encrypted entry of that stored name, or no value to give none. The
// engine asks for each encrypted entry it extracts (a few times at most when the answer is wrong); an
// empty password, or a wrong one, leaves that entry unextracted with the engine's "wrong password"
// line. With no source set, no password is given.
using PasswordSource = std::function<std::optional<QByteArray>(const QString &entryName)>;
void SetPasswordSource(PasswordSource source);

// --- Engine library ----------------------------------------------------------------------------------

// The unzip engine file; by default libunzip32.so beside the executable. An empty path restores the
// default. Changing it unbinds the library, so the next RunUnzip binds the new one.
void SetUnzipLibraryPath(const QString &path);
QString UnzipLibraryPath();
// Binds the engine ahead of the first request, so that request does not wait for the library to load.
// A missing engine is left for the request to report.
void PreloadUnzipEngine();

// --- Hooks the engine calls (nothing in the program calls them) --------------------------------------

// Appends text[0..n-1], cut at the first zero byte, to UnzipMessageBuffer(); returns 0.
int UnzipPrintCallback(char *text, unsigned long n);
// Asks "Overwrite " + the name (up to its first 256 bytes) + "?" through the replace prompt.
int UnzipReplaceCallback(char *name);
// Asks the password source for the entry name: writes its answer, cut to size - 1 bytes and
// zero-terminated, into buf and returns 0. Without a source or an answer it writes nothing and returns 1.
int UnzipPasswordCallback(char *buf, int size, const char *prompt, const char *name);
