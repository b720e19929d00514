#include "session/ArchiveSession.h"

#include "engine/UnzipBridge.h"
#include "session/ReadingRunScope.h"

QStringList ArchiveSession::ExtractEntries(const QStringList &storedNames, const QString &folder,
                                           const PasswordSource &password, const EntryProgress &goOn) {
    QStringList failed;
    const ReadingRunScope reading(*this);
    for (int i = 0; i < storedNames.size(); ++i) {
        StartRequests();
        const std::optional<int> result = ExtractEntry(storedNames[i], folder, true, password);
        // 1 is the engine's warning for a name it had to change: the caller looks for the file where it
        // belongs and finds out.
        const bool extracted = result == 0 || result == 1;
        if (!extracted)
            failed << storedNames[i];
        if (goOn && !goOn(i + 1, extracted)) {
            failed << storedNames.mid(i + 1);
            break;
        }
    }
    return failed;
}
