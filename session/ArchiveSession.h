// ArchiveSession: the archive that is open, its listing and the requests made on it. The main window
// creates none: its caller hands it the one session, and it hands the same session to every dialog, so
// the archive lives here and nowhere else (labels only show it).
#pragma once

#include "engine/EngineText.h"
#include "engine/ListEntryCallback.h"
#include "engine/ListedRecords.h"
#include "engine/UnzipBridge.h"
#include "engine/ZipBridge.h"
#include "session/ArchiveModel.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The engine call that adds one file, with RunZip's parameters.
using ZipRunner =
    std::function<int(int32_t argumentCount, const QString &archivePath, TextRecord &names, int16_t junkDirs,
                      int16_t recurse, int16_t update, int16_t freshen, const QString &rootDir)>;

class ArchiveSession {
public:
    // Files are added through runner: the zip engine's RunZip unless another engine is given.
    explicit ArchiveSession(ZipRunner runner = RunZip);
    ArchiveSession(const ArchiveSession &) = delete;
    ArchiveSession &operator=(const ArchiveSession &) = delete;

    // The open archive's full path; empty until one is chosen.
    const QString &Path() const { return path; }
    // Also takes up the names encoding remembered for the archive.
    void SetPath(const QString &archive);

    // The names encoding of the open archive ("" automatic, "UTF-8", "CP866", ...): remembered per
    // archive and read with by every engine request on it.
    QString NameEncoding() const;
    // Chooses it for the open archive and remembers it for the next start; relisting is the caller's.
    void SetNameEncoding(const QString &encoding);

    // The listing: one row per entry, as the main window's list shows them.
    ArchiveModel &Model() { return model; }
    const ArchiveModel &Model() const { return model; }
    // Whether an entry of the listing needs a password to be extracted.
    bool HasEncryptedEntries() const;

    // What the engine listed for the archive.
    struct Listing {
        std::optional<int> result;   // the engine's result; no value when it could not be called
        qsizetype printedBefore = 0; // where the request's own lines begin in UnzipMessageBuffer()
        ListedRecords records;       // the entries in listing order, straight from the engine's hook
    };
    // Makes the archive the open one and asks the engine for its entries. A failed request that printed
    // a reason hands back no entries; the rows of the model are the caller's to fill.
    Listing List(const QString &archive);

    // Starts a series of requests: what the engine printed for earlier ones is dropped, and listing lines
    // end in "\r\n". Within the series, text the engine printed after its last line feed stays for the
    // next request's lines to go on.
    void StartRequests();
    // Extracts the one entry of that stored name into folder, replacing what is there (the caller has
    // decided), with its stored folders (honourDirs) or under its bare name; encrypted data is given
    // what password asks for. The engine's result, or no value when it could not be called.
    std::optional<int> ExtractEntry(const QString &storedName, const QString &folder, bool honourDirs,
                                    PasswordSource password = {});

    // The password for opening an entry: asked once per engine run, told whether the last one given was
    // wrong; answered stays false when the user gave none.
    using PasswordQuestion =
        std::function<std::optional<QByteArray>(const QString &entryName, bool afterWrong, bool &answered)>;
    // Extracts the one entry, without its folders, into folder for opening; a wrong password is asked
    // for again until the right one comes or none is given.
    std::optional<int> ExtractForOpening(const QString &storedName, const QString &folder,
                                         const PasswordQuestion &ask);

    // Tests the one entry of that stored name: its data is read and checked, nothing is written;
    // encrypted data is given what password asks for. The engine's lines are in UnzipMessageBuffer();
    // the engine's result, or no value when it could not be called.
    std::optional<int> TestEntry(const QString &storedName, PasswordSource password = {});

    // The password that last proved right for an entry of the open archive in this run, if any: what
    // the user typed once is not asked for again by the next command on the same archive.
    std::optional<QByteArray> KnownPassword() const;
    void RememberPassword(const QByteArray &password);

    // Extracts the entries of those stored names into folder with their stored folders, one engine
    // request each, replacing what is there (the caller has decided); encrypted data is given what
    // password asks for. After each entry goes on is told how many are done and whether that one came
    // out; a false answer stops before the next. Returns the stored names that did not come out.
    using EntryProgress = std::function<bool(int done, bool extracted)>;
    QStringList ExtractEntries(const QStringList &storedNames, const QString &folder,
                               const PasswordSource &password, const EntryProgress &goOn);

    // Adds the file (a folder ends in "/" and is added with everything below it when recurse is 1) to
    // the open archive, stored under its bare name (junkDirs 1) or its path relative to rootDir. The
    // engine's lines are in ZipMessageBuffer(), emptied first; returns the engine's result.
    int AddFile(const QString &file, int16_t junkDirs, int16_t recurse, const QString &rootDir);
    // AddFile into another archive than the open one (an opened entry's copy goes back to the archive
    // it came from, whichever is open by then).
    int AddFileTo(const QString &archive, const QString &file, int16_t junkDirs, int16_t recurse,
                  const QString &rootDir);

    // Told just before (done false) and just after (done true) every write of this session to an
    // archive, so that whoever watches an archive for other programs' writes can tell this program's own.
    using WriteObserver = std::function<void(const QString &archive, bool done)>;
    void SetWriteObserver(WriteObserver observer) { writeObserver = std::move(observer); }

    // Deletes the entries of those stored names from the open archive in one engine call. The engine's
    // lines are in ZipMessageBuffer(), emptied first; returns its result (0 success, 12 nothing matched).
    int Delete(const QStringList &storedNames);
    // The engine call Delete makes; RunZipDelete unless another is given (an empty one restores it).
    using DeleteRunner = std::function<int(const QString &archivePath, const QStringList &storedNames)>;
    void SetDeleteRunner(DeleteRunner runner);

    // A run of adds to the open archive, made durable together: the AddFile calls between BeginAddRun
    // and EndAddRun come back once their file is in the archive, EndAddRun once all of them are on
    // disk. Each gives the engine's result, its lines in ZipMessageBuffer(), emptied first; a failed
    // EndAddRun leaves the archive as it was at the engine's last flush of the run.
    int BeginAddRun();
    int EndAddRun();
    // The engine calls behind the two: the zip engine's unless others are given.
    using AddRunBegin = std::function<int(const QString &archivePath)>;
    using AddRunEnd = std::function<int()>;
    void SetAddRunCalls(AddRunBegin begin, AddRunEnd end);

private:
    void useRememberedNameEncoding();
    std::optional<int> request(const QString &entryName, const QString &folder, int16_t listOnly,
                               int16_t honourDirs, PasswordSource password);

    QString path;
    ArchiveModel model;
    QHash<QString, QByteArray> knownPasswords; // by archive path
    ZipRunner runner;
    DeleteRunner deleter = RunZipDelete;
    WriteObserver writeObserver;
    AddRunBegin beginRun = BeginZipRun;
    AddRunEnd endRun = EndZipRun;
};

// A run of adds (ArchiveSession::BeginAddRun) for as long as the scope lasts: begun when made, ended by
// End() or, when the scope is left early, as it goes.
class AddRunScope {
public:
    explicit AddRunScope(ArchiveSession &session);
    AddRunScope(const AddRunScope &) = delete;
    AddRunScope &operator=(const AddRunScope &) = delete;
    ~AddRunScope();
    // EndAddRun's result; 0 when the run was ended already.
    int End();

private:
    ArchiveSession &session;
    bool open = false;
};
