/* libunzip32: list and extract ZIP archives through a plain C interface.
 *
 * The caller fills a DCL request and a USERFUNCTIONS record of hooks, then calls windll_unzip once per
 * request. Texts are 8-bit, zero-terminated, in the system code page (UTF-8 on Linux). Results are 0 for
 * success and a non-zero code otherwise, with a one-line message through the print hook:
 *   1     some entries were refused or could not be written (a name that leads out of the folder, a
 *         folder or file in the way, a name too long for the file system); the rest were extracted
 *   2     an entry's data is damaged          3   the archive's structure is damaged
 *   9     archive not found, or no archive    10  unusable request (no entry named, the extraction
 *                                                 folder is a file or cannot be made)
 *   11    no matching entry                   50  disk full
 *   81    unsupported method                  82  wrong or missing password
 * A new file appears under its name only once it is complete; an existing file is replaced whole or
 * stays as it was.
 */
#ifndef KAZMO_UNZIP32_H
#define KAZMO_UNZIP32_H

#ifdef __cplusplus
extern "C" {
#endif

/* Answers of the replace hook. */
#define IDM_REPLACE_NO 100   /* keep the existing file */
#define IDM_REPLACE_YES 102  /* replace this file */
#define IDM_REPLACE_NONE 104 /* replace no file from here on */

/* One request. The flags are 0 or 1. */
typedef struct {
    int ExtractOnlyNewer;  /* extract only entries newer than the file on disk */
    int SpaceToUnderscore; /* turn blanks in names into underscores */
    int PromptToOverwrite; /* ask the replace hook before replacing (when noflag is 0) */
    int fQuiet;            /* print less */
    int ncflag;            /* write to the print hook instead of files */
    int ntflag;            /* test the archive */
    int nvflag;            /* list: one SendApplicationMessage call per entry */
    int nUflag;            /* update flag, unused */
    int nzflag;            /* print the archive comment */
    int ndflag;            /* 1: recreate the stored folders; 0: write every file under its bare name */
    int noflag;            /* 1: replace existing files without asking */
    int naflag;            /* convert text line ends */
    int nZIflag;           /* detailed listing */
    int C_flag;            /* match names without regard to letter case */
    int fPrivilege;        /* restore ownership */
    char *lpszZipFN;       /* archive path */
    char *lpszExtractDir;  /* folder to extract into; null: the current folder */
} DCL, *LPDCL;

typedef int (*DLLPRNT)(char *text, unsigned long n);
typedef void (*DLLSND)(void);
typedef int (*DLLREPLACE)(char *name);
typedef int (*DLLPASSWORD)(char *buf, int size, const char *prompt, const char *name);
typedef void (*DLLMESSAGE)(unsigned long ucsize, unsigned long csize, unsigned ratio, unsigned month,
                           unsigned day, unsigned year, unsigned hour, unsigned minute, char uppercase,
                           char *name, char *method, unsigned long crc, char encrypted);

/* Hooks the engine calls while it works, and the totals it fills. */
typedef struct {
    DLLPRNT print;                     /* every message text, with its length */
    DLLSND sound;                      /* may be null */
    DLLREPLACE replace;                /* asked before a file is replaced (PromptToOverwrite 1, noflag 0) */
    DLLPASSWORD password;              /* asked for the password of an encrypted entry; 0 gives one in buf */
    DLLMESSAGE SendApplicationMessage; /* one call per entry when listing */
    unsigned long TotalSizeComp;
    unsigned long TotalSize;
    unsigned long CompFactor;
    unsigned long NumMembers;
    unsigned short cchComment;
} USERFUNCTIONS, *LPUSERFUNCTIONS;

typedef struct {
    unsigned char major;
    unsigned char minor;
    unsigned char patchlevel;
    unsigned char not_used;
} UzpVer2Number;

/* Version record, 64 bytes. */
typedef struct {
    unsigned int structlen; /* 64 */
    unsigned int flag;
    char betalevel[10];
    char date[20];
    char zlib_version[10];
    UzpVer2Number unzip;
    UzpVer2Number zipinfo;
    UzpVer2Number os2dll;
    UzpVer2Number windll;
} UZPVER, *LPUZPVER;

/* Answers of UzpTargetOf. */
#define UZ_TARGET_NONE 0  /* no file is written for the name: a folder entry, or a name that is refused */
#define UZ_TARGET_NEW 1   /* nothing is there (or the way is blocked, which extraction reports) */
#define UZ_TARGET_TAKEN 2 /* something is there: a file, a link, a folder, a device */

/* Where extracting the entry of that stored name under the request (lpszExtractDir, ndflag,
 * SpaceToUnderscore) writes its file, and whether something is there already: the name rule and the way
 * through the folders are extraction's own, never through a link and for paths of any length; the
 * archive is not read. The path below the extraction folder goes to path, cut to size - 1 bytes and
 * zero-terminated; *length (when not null) gets its full length in bytes. */
int UzpTargetOf(const DCL *request, const char *name, char *path, unsigned long size, unsigned long *length);

/* Chooses how the names of the archive at zipfn that carry no UTF-8 flag are read by every later request
 * on that path: null or "" automatic (UTF-8 where valid, else the DOS code page of the locale in LC_ALL,
 * LC_CTYPE or LANG), "UTF-8", or an iconv code page such as "CP866" or "CP932". A name flagged as UTF-8
 * stays UTF-8 and a Unicode Path field goes first. Bytes the reading cannot take are shown as U+10FE80 +
 * (byte - 0x80), so each listed name leads back to one stored name. Returns 0, or 10 for no path or an
 * unknown encoding (the choice stays as it was). */
int UzpSetNameEncoding(const char *zipfn, const char *encoding);

/* A run of requests on one archive (the extract dialog's entries, one request each): between UzpBeginRun
 * and UzpEndRun the requests for zipfn (named as they name it) keep the archive's shared lock from one to
 * the next, so the checks made when it is taken (an interrupted add finished, the archive looked at) are
 * made once per hold rather than per request, and the extraction folder stays open while its path still
 * leads to it. The lock is let go whenever a writer waits for it (between requests, also while none comes,
 * or at the end of the request under way) and at least every 2 seconds, and every check is made again
 * when it is taken next; requests for other archives are as outside a run. A begin for the open run's
 * archive nests (the outermost end ends the run) and returns 0; one with no name, or for another archive
 * while a run is open, returns 10 and changes nothing (3 when no run could be set up: the requests then
 * go one by one). UzpEndRun returns 0, also with no run open (it then does nothing); the end of a run
 * leaves no lock held and no folder open. */
int UzpBeginRun(const char *zipfn);
int UzpEndRun(void);

/* Fills the version record. */
void UzpVersion2(UZPVER *version);

/* Lists (nvflag 1) or extracts the archive of the request. ifnc is 0 for every entry or 1 for the entry
 * named by ifnv[0]; xfnc/xfnv name entries to leave out. Returns 0 or an error code. */
int windll_unzip(int ifnc, char **ifnv, int xfnc, char **xfnv, DCL *request, USERFUNCTIONS *hooks);

#ifdef __cplusplus
}
static_assert(sizeof(UZPVER) == 64, "the version record is 64 bytes");
#endif

#endif
