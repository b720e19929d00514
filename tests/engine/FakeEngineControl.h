/* A fake unzip and zip engine in one library: it records what the bridges hand over and makes the hook
 * calls a test scripts. The test reaches the records through the four functions at the end. */
#ifndef KAZMO_FAKE_ENGINE_CONTROL_H
#define KAZMO_FAKE_ENGINE_CONTROL_H

#include "platform/unzip32/unzip32.h"
#include "platform/zip32/zip32.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_TEXT 600

/* A text as the engine received it. */
typedef struct {
    int isNull;
    char text[FAKE_TEXT];
} FakeText;

typedef struct {
    unsigned long size;
    unsigned month, day, year, hour, minute;
    const char *name;
} FakeEntry;

typedef struct {
    const char *print; /* printed once per request when set, with printLength as n */
    unsigned long printLength;
    const char *replaceName; /* asked through the replace hook when set */
    int entryCount;          /* reported through SendApplicationMessage when nvflag is 1 */
    FakeEntry entries[8];
    int result;
} FakeUnzipScript;

typedef struct {
    int versionCalls;
    int unzipCalls;
    UZPVER versionIn; /* the version record as it came in */
    int ifnc, xfnc;
    FakeText names0, names1, exclusions0;
    DCL request; /* flags only; the pointers are gone after the call */
    FakeText zipName, extractDir;
    int printSet, soundSet, replaceSet, passwordSet, messageSet;
    int passwordAnswer;
    int replaceAnswer;
} FakeUnzipSeen;

typedef struct {
    const char *print; /* printed once during ZpArchive when set */
    int result;
    /* Heartbeats before the print, each with the progress record filled: heartbeatName, (i + 1) *
       heartbeatStep bytes read of heartbeatSize. A non-zero answer ends ZpArchive with 9 at once. */
    int heartbeats;
    const char *heartbeatName;
    unsigned long long heartbeatStep, heartbeatSize;
} FakeZipScript;

typedef struct {
    char order[16]; /* one letter per call: I ZpInit, O ZpSetOptions, A ZpArchive */
    int printSet, passwordSet, commentSet, progressSet;
    int heartbeatsMade; /* heartbeats given before ZpArchive returned */
    int passwordAnswer;
    int commentKept; /* the comment hook gave back the same buffer, unchanged */
    int flags[27];
    char level;
    FakeText date, rootDir;
    int argc;
    FakeText zipName, names0, names1;
} FakeZipSeen;

void fake_reset(void);
FakeUnzipScript *fake_unzip_script(void);
FakeUnzipSeen *fake_unzip_seen(void);
FakeZipScript *fake_zip_script(void);
FakeZipSeen *fake_zip_seen(void);

#ifdef __cplusplus
}
#endif

#endif
