/* libzip32: add files to ZIP archives through a plain C interface.
 *
 * A caller registers its hooks with ZpInit, sets the options with ZpSetOptions and adds files with
 * ZpArchive. Texts are 8-bit, zero-terminated, in the system code page (UTF-8 on Linux). Results are 0 for
 * success and a non-zero code otherwise, with a one-line message through the print hook:
 *   12  nothing to do   13  archive missing or unreadable   15  cannot write the archive
 *   18  file to add not found or unreadable
 */
#ifndef KAZMO_ZIP32_H
#define KAZMO_ZIP32_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ZDLLPRNT)(char *text, unsigned long n);
typedef int (*ZDLLPASSWORD)(char *buf, int size, const char *prompt, const char *name);
typedef char *(*ZDLLCOMMENT)(char *buf);

typedef struct {
    ZDLLPRNT print;
    ZDLLPASSWORD password;
    ZDLLCOMMENT comment;
    void *reserved; /* left null */
} ZIPUSERFUNCTIONS, *LPZIPUSERFUNCTIONS;

/* Options of the next ZpArchive calls. Flags are 0 or 1; the engine honours the named ones and ignores
 * the others. */
typedef struct {
    int fFlag1;
    int fFlag2;
    int fFlag3;
    int fFlag4;
    int fFlag5;
    int fFlag6;
    int fFlag7;
    int fFlag8;
    int fFlag9;
    int fFlag10;
    int fFlag11;
    int fFlag12;
    int fJunkDir; /* 1: store under the bare file name; 0: under the path relative to szRootDir */
    int fRecurse; /* add folders with what they hold */
    int fFlag15;
    int fFlag16;
    int fFlag17;
    int fFlag18;
    int fUpdate;  /* add only files newer than their entries */
    int fFreshen; /* replace only entries that exist */
    int fFlag21;
    int fFlag22;
    int fFlag23;
    int fFlag24;
    int fFlag25;
    int fFlag26;
    int fFlag27;
    char fLevel;     /* '0'..'9' the compression level; 0 (or any other value) the default */
    char *Date;      /* may be null */
    char *szRootDir; /* root for relative names when fJunkDir is 0; may be null */
} ZPOPT, *LPZPOPT;

/* One request: argc names in FNV to add to the archive lpszZipFN. */
typedef struct {
    int argc;
    char *lpszZipFN;
    char **FNV;
} ZCL, *LPZCL;

int ZpInit(ZIPUSERFUNCTIONS *hooks);
int ZpSetOptions(ZPOPT *options);
/* Adds the files; creates the archive when it does not exist. An entry of the same name is replaced.
 * Returns 0 or an error code; on failure the archive is as it was. */
int ZpArchive(ZCL request);

#ifdef __cplusplus
}
#endif

#endif
