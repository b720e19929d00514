#include "session/ArchiveSession.h"

namespace {
// The engine's answer for an entry whose password was wrong, or given none.
constexpr int kWrongPassword = 82;
} // namespace

ArchiveSession::ArchiveSession(ZipRunner zipRunner) : runner(std::move(zipRunner)) {}

bool ArchiveSession::HasEncryptedEntries() const {
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.IsEncrypted(row))
            return true;
    return false;
}

// Every unzip request goes through here. Lines left by an earlier request that did not finish would
// otherwise be taken for this one's; the password source holds only while the engine may ask.
std::optional<int> ArchiveSession::request(const QString &entryName, const QString &folder, int16_t listOnly,
                                           int16_t honourDirs, PasswordSource password) {
    ClearListing();
    NamesRecord()[0] = entryName;
    // Set but empty; the count of 0 leaves no entry out.
    ExclusionRecord()[0] = QStringLiteral("");
    SetPasswordSource(std::move(password));
    // A listing acts on every entry and asks before replacing; an extraction acts on the named entry
    // and replaces, its caller having decided.
    const std::optional<int> result = listOnly ? RunUnzip(path, folder, 1, 0, 1, honourDirs, 0, 0)
                                               : RunUnzip(path, folder, 0, 1, 0, honourDirs, 1, 0);
    SetPasswordSource({});
    return result;
}

ArchiveSession::Listing ArchiveSession::List(const QString &archive) {
    SetPath(archive);
    Listing listing;
    listing.printedBefore = UnzipMessageBuffer().size();
    // The hook hands each entry over as a record: no listing lines to be made and read back.
    ListingRecordSink() = &listing.records;
    listing.result = request(QString(), QString(), 1, 1, {});
    ListingRecordSink() = nullptr;
    const bool failedWithReason = listing.result && *listing.result != 0 && !UnzipMessageBuffer().isEmpty();
    if (failedWithReason)
        listing.records.Clear();
    ClearListing();
    return listing;
}

void ArchiveSession::StartRequests() {
    ListingLineTerminator() = QStringLiteral("\r\n");
    UnzipMessageBuffer().clear();
}

std::optional<int> ArchiveSession::ExtractEntry(const QString &storedName, const QString &folder,
                                                bool honourDirs, PasswordSource password) {
    return request(storedName, folder, 0, honourDirs ? 1 : 0, std::move(password));
}

std::optional<int> ArchiveSession::ExtractForOpening(const QString &storedName, const QString &folder,
                                                     const PasswordQuestion &ask) {
    for (bool afterWrong = false;; afterWrong = true) {
        StartRequests();
        bool answered = false;
        std::optional<QByteArray> lastAnswer;
        PasswordSource once = [&,
                               asked = false](const QString &entryName) mutable -> std::optional<QByteArray> {
            if (asked)
                return std::nullopt;
            asked = true;
            lastAnswer = ask(entryName, afterWrong, answered);
            return lastAnswer;
        };
        const std::optional<int> result = ExtractEntry(storedName, folder, false, std::move(once));
        if (result && result != kWrongPassword && answered && lastAnswer)
            RememberPassword(*lastAnswer);
        if (result != kWrongPassword || !answered)
            return result;
    }
}

int ArchiveSession::AddFile(const QString &file, int16_t junkDirs, int16_t recurse, const QString &rootDir) {
    return AddFileTo(path, file, junkDirs, recurse, rootDir);
}

int ArchiveSession::AddFileTo(const QString &archive, const QString &file, int16_t junkDirs, int16_t recurse,
                              const QString &rootDir) {
    ZipMessageBuffer().clear();
    TextRecord names;
    names[0] = file;
    if (writeObserver)
        writeObserver(archive, false);
    const int result = runner(1, archive, names, junkDirs, recurse, 0, 0, rootDir);
    if (writeObserver)
        writeObserver(archive, true);
    return result;
}

std::optional<int> ArchiveSession::TestEntry(const QString &storedName, PasswordSource password) {
    ClearListing();
    NamesRecord()[0] = storedName;
    ExclusionRecord()[0] = QStringLiteral("");
    SetPasswordSource(std::move(password));
    const std::optional<int> result = TestUnzip(path, 1);
    SetPasswordSource({});
    return result;
}

std::optional<QByteArray> ArchiveSession::KnownPassword() const {
    const auto found = knownPasswords.constFind(path);
    if (found == knownPasswords.constEnd())
        return std::nullopt;
    return *found;
}

void ArchiveSession::RememberPassword(const QByteArray &password) {
    if (!path.isEmpty() && !password.isEmpty())
        knownPasswords.insert(path, password);
}

int ArchiveSession::Delete(const QStringList &storedNames) {
    ZipMessageBuffer().clear();
    if (writeObserver)
        writeObserver(path, false);
    const int result = deleter(path, storedNames);
    if (writeObserver)
        writeObserver(path, true);
    return result;
}

void ArchiveSession::SetDeleteRunner(DeleteRunner runner) {
    deleter = runner ? std::move(runner) : DeleteRunner(RunZipDelete);
}

int ArchiveSession::BeginAddRun() {
    ZipMessageBuffer().clear();
    return beginRun(path);
}

int ArchiveSession::EndAddRun() {
    ZipMessageBuffer().clear();
    return endRun();
}

void ArchiveSession::SetAddRunCalls(AddRunBegin begin, AddRunEnd end) {
    beginRun = std::move(begin);
    endRun = std::move(end);
}

// A run that could not begin leaves every add durable on its own; nothing is to be ended then.
AddRunScope::AddRunScope(ArchiveSession &archiveSession) : session(archiveSession) {
    open = session.BeginAddRun() == 0;
}

AddRunScope::~AddRunScope() {
    End();
}

int AddRunScope::End() {
    if (!open)
        return 0;
    open = false;
    return session.EndAddRun();
}
