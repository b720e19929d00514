// ZipBridge: the only code that talks to the zip engine. It registers the hooks, sets the options and
// adds files, collecting what the engine prints in the zip message buffer.
#pragma once

#include "engine/EngineText.h"
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Everything the zip engine printed, in order; the caller empties it before each file.
QString &ZipMessageBuffer();

// Result of RunZip when the zip engine library or one of its functions could not be bound. 53 is the
// classic "File not found" number; no zip engine result uses it.
constexpr int kZipEngineMissing = 53;
// Result of RunZip when the heartbeat listener asked the engine to stop; the archive is as it was.
constexpr int kZipStopped = 9;

// Told on each of the engine's heartbeats during RunZip, after pending events have run, how far the
// file being read has got (its name in the archive, empty before the first file is read); true asks the
// engine to stop the add. An empty listener (the default) never stops it.
using ZipHeartbeatListener = std::function<bool(const QString &name, uint64_t bytesRead, uint64_t size)>;
void SetZipHeartbeatListener(ZipHeartbeatListener listener);
// One heartbeat as the print hook passes it on: lets pending events run once, then asks the listener.
// True means stop.
bool ZipHeartbeat(const QString &name, uint64_t bytesRead, uint64_t size);

// Adds the first argumentCount names (the caller's own record; slot 0 the file's full path) to the
// archive, which is created when missing. Flags are 0 or 1 (any non-zero value counts as 1); junkDirs 1
// stores the bare file name, 0 the path relative to rootDir. Returns ZpArchive's result (0 success), or
// kZipEngineMissing with a one-line message in ZipMessageBuffer() when the engine cannot be bound.
// The engine's texts are copied back into names afterwards.
int RunZip(int32_t argumentCount, const QString &archivePath, TextRecord &names, int16_t junkDirs,
           int16_t recurse, int16_t update, int16_t freshen, const QString &rootDir);

// Deletes the entries of those stored names from the archive in one engine call (the engine's delete
// flag set, the names matched literally). Returns ZpArchive's result (12 when no name matched), or
// kZipEngineMissing as RunZip does; the engine's lines are added to ZipMessageBuffer().
int RunZipDelete(const QString &archivePath, const QStringList &storedNames);

// A run of adds to the archive, made durable together (the engine's ZpBeginRun and ZpEndRun): the
// RunZip calls for that archive between the two write without flushing each file, and the run's end
// makes them durable; a crash in between loses at most the files of the last few seconds. Both return
// the engine's result (0 success; the reason in ZipMessageBuffer()). An engine without runs (or none
// at all) gives 0: its adds are each durable on their own, which RunZip reports.
int BeginZipRun(const QString &archivePath);
int EndZipRun();

// The zip engine file; by default libzip32.so beside the executable. An empty path restores the
// default. Changing it unbinds the library, so the next RunZip binds the new one.
void SetZipLibraryPath(const QString &path);
QString ZipLibraryPath();

// --- Hooks the engine calls (nothing in the program calls them) --------------------------------------

// Appends text[0..n-1], cut at the first zero byte, to ZipMessageBuffer(), then lets pending events
// run once (a Cancel click is seen here). Returns 0, or on a heartbeat (n 0) 1 when the heartbeat
// listener asks for a stop.
int ZipPrintCallback(char *text, unsigned long n);
// Gives no password: writes nothing and returns 1.
int ZipPasswordCallback(char *buf, int size, const char *prompt, const char *name);
// Leaves the archive comment as it is: returns the buffer unchanged.
char *ZipCommentCallback(char *buf);
