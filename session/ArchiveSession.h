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
#include <QString>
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
    void SetPath(const QString &archive) { path = archive; }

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

    // Adds the file (a folder ends in "/" and is added with everything below it when recurse is 1) to
    // the open archive, stored under its bare name (junkDirs 1) or its path relative to rootDir. The
    // engine's lines are in ZipMessageBuffer(), emptied first; returns the engine's result.
    int AddFile(const QString &file, int16_t junkDirs, int16_t recurse, const QString &rootDir);

private:
    std::optional<int> request(const QString &entryName, const QString &folder, int16_t listOnly,
                               int16_t honourDirs, PasswordSource password);

    QString path;
    ArchiveModel model;
    ZipRunner runner;
};
