/* libzip32: add files to ZIP archives through a plain C interface.
 *
 * A caller registers its hooks with ZpInit, sets the options with ZpSetOptions and adds files with
 * ZpArchive. Texts are 8-bit, zero-terminated, in the system code page (UTF-8 on Linux). Results are 0 for
 * success and a non-zero code otherwise, with a one-line message through the print hook:
 *    9  stopped by the caller (the print hook's answer to a heartbeat, below)
 *   12  nothing to do (also: the only file named is the archive itself, which is never added to itself)
 *   13  archive unreadable or not a zip file
 *   15  cannot write the archive (also: read-only, or in use by another program for longer than the wait)
 *   18  file to add not found or unreadable, or changed while it was being added
 * During ZpArchive the print hook gets one progress line per file ("  adding: name (deflated 62%)\n"),
 * and calls with no text (n 0), the heartbeats, every few tens of milliseconds while the engine waits for
 * the archive or works through a large file, so a caller can keep its window alive. The print hook's
 * answer to a heartbeat is 0 to go on; any other answer stops the add as soon as the engine next reads
 * from a file to add, and ZpArchive gives 9 with the archive as it was before the call. Answers to
 * other texts are not looked at. A caller that wants to show how far a large file has got sets
 * `progress` in its hooks: the engine fills that record just before each heartbeat.
 * Any hook may be null. The comment and password hooks are kept but never called.
 */
#ifndef KAZMO_ZIP32_H
#define KAZMO_ZIP32_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*ZDLLPRNT)(char *text, unsigned long n);
typedef int (*ZDLLPASSWORD)(char *buf, int size, const char *prompt, const char *name);
typedef char *(*ZDLLCOMMENT)(char *buf);

/* The file being read when a heartbeat comes. Before the first file is read, name is null and both
 * counts are 0; later heartbeats of the same call (while the archive is written) give the last file read.
 * name is valid only during the print hook's call. */
typedef struct {
    const char *name;             /* the file's name in the archive */
    unsigned long long bytesRead; /* how much of it the engine has read */
    unsigned long long size;      /* its size when it was opened */
} ZPPROGRESS;

typedef struct {
    ZDLLPRNT print;
    ZDLLPASSWORD password;
    ZDLLCOMMENT comment;
    ZPPROGRESS *progress; /* null, or filled before each heartbeat; the caller's, kept after ZpInit */
} ZIPUSERFUNCTIONS, *LPZIPUSERFUNCTIONS;

/* Options of the next ZpArchive calls, copied (texts included) by ZpSetOptions. Flags are 0 or 1; the
 * engine honours fJunkDir, fRecurse, fDeleteEntries and fLevel, and accepts the others (fUpdate and
 * fFreshen included) without acting on them. */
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
    int fJunkDir; /* 1: store under the bare file name; 0: under the path relative to szRootDir, or (for a
                     file outside it) the whole path less its leading "/"; never with ".." parts */
    int fRecurse; /* 1: a folder named is added with everything below it, an entry "name/" for it and
                     each folder below it, all in the one call (links to folders and special files are
                     passed over). With fJunkDir 1 the names keep the folder's own name and the
                     structure below it ("photos/2024/a.jpg"); with fJunkDir 0 they are named as single
                     files are. 0: a folder gives 18 */
    int fFlag15;
    int fFlag16;
    int fMove;          /* not acted on */
    int fDeleteEntries; /* 1: ZpArchive deletes the entries named instead of adding files (below) */
    int fUpdate;        /* add only files newer than their entries (not acted on) */
    int fFreshen;       /* replace only entries that exist (not acted on) */
    int fFlag21;
    int fFlag22;
    int fFlag23;
    int fFlag24;
    int fFlag25;
    int fFlag26;
    int fFlag27;
    char fLevel;     /* '0' store, '1'..'9' deflate at that level; 0 (or any other value) deflate at 6.
                        Empty files, already compressed types (.zip, .jpg, .png, ...) and files up to
                        64 KiB that deflate would not make smaller are stored */
    char *Date;      /* may be null; not acted on */
    char *szRootDir; /* root for relative names when fJunkDir is 0; may be null */
    /* How the archive's names without the UTF-8 flag read, as UzpSetNameEncoding of the unzip engine takes
     * it (null or "" automatic): a file replaces the entry listed under its name, which then takes that
     * name in UTF-8. */
    char *szNameEncoding;
} ZPOPT, *LPZPOPT;

/* One request: argc names in FNV to add to the archive lpszZipFN. */
typedef struct {
    int argc;
    char *lpszZipFN;
    char **FNV;
} ZCL, *LPZCL;

int ZpInit(ZIPUSERFUNCTIONS *hooks);
int ZpSetOptions(ZPOPT *options);
/* Adds the files; creates the archive when it does not exist (an empty file counts as none). An entry of
 * the same name is replaced. New entries are written in place after the existing ones, under a journal
 * beside the archive; a replacement (or an unusual archive) rewrites the archive beside the old one and
 * renames it over it. Either way (outside a run) all is on disk before 0 comes back, and a crash or power
 * loss leaves the old archive or the complete new one (an add interrupted in place is undone or finished
 * by the next engine call that opens the archive). The archive is locked for the whole call; another
 * program's lock is waited for (15 s, or KZ_LOCK_WAIT_MS milliseconds). Returns 0 or an error code; on
 * failure the archive is as it was.
 * With fDeleteEntries 1 the argc texts in FNV are entry names, matched byte for byte against the stored
 * names (or against a name not stored as UTF-8 in the form the unzip engine lists it), never as
 * patterns: every entry of such a name goes, all in one rewrite beside the archive that is renamed over
 * it, so the deleted entries' data leaves the file. The archive keeps its mode, owner and group (15 when
 * the owner cannot be kept); deleting every entry leaves an empty archive, not no file. One line per
 * entry ("deleting: name\n"), one warning per name that matched nothing; 12 when no name matched, with
 * the archive untouched. */
int ZpArchive(ZCL request);

/* A run of adds to one archive, made durable together: ZpBeginRun names the archive (as ZpArchive's lpszZipFN
 * does), ZpArchive calls for that archive follow, and ZpEndRun ends the run. Inside a run an add that returns
 * 0 is in the archive but not yet on disk: the engine flushes at the end of the run, at the end of an add
 * once the run's last flush is 2 seconds old, whenever a reader waits for the archive (seen when an add
 * starts or ends), and before an add that rewrites the archive (a replacement). The archive stays locked from
 * one add to the next and is let go only at such a flush. After a crash or power loss the archive is the one
 * of the last flush: the files of at most the last few seconds may be missing, nothing older changes, and it
 * is never damaged. An add that fails or is stopped leaves the run's earlier adds in. Adds to other archives
 * keep the promise of a single add. A begin for the open run's archive nests (the outermost end finishes the
 * run); one for another archive gives 15 and changes nothing. ZpEndRun with no run open does nothing; called
 * from the print hook during an add, it finishes the run when the add returns. Both return 0 or an error code
 * with a line through the print hook; ZpEndRun gives 15 when adds of the run that returned 0 did not reach
 * the disk (the archive is then as it was at the last flush). */
int ZpBeginRun(const char *lpszZipFN);
int ZpEndRun(void);

#ifdef __cplusplus
}
#endif

#endif
