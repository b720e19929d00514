// The copies of opened entries that a run made, and what becomes of them: End removes this run's, the
// next start those of runs that ended without End. A copy is only ever removed while it is still the
// very file the run made (device and inode) and unchanged since (size and modification time); one the
// user changed is removed only when the user says so.
//
// Each run that makes a copy keeps a record of its own in $XDG_STATE_HOME/kazmo-zip/runs/ and holds a
// lock on it for as long as it lives, so a record whose lock can be taken belongs to a run that is gone.
#pragma once

#include <QList>
#include <QString>

struct TemporaryCopy {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    // As made: a different size or modification time means someone changed the copy since.
    qint64 size = 0;
    qint64 modifiedNs = 0;
};

enum class CopyState {
    Gone,      // nothing at the path is the file that was made (removed, or replaced by something else)
    Unchanged, // the very file, as it was made
    Changed,   // the very file, written since
};
CopyState StateOf(const TemporaryCopy &copy);

// Removes the copy while it is still the file that was made, changed or not; a read-only one is made
// writable first.
void RemoveCopy(const TemporaryCopy &copy);

// One question for all the changed copies (of this run, or of runs that ended without End): true when
// the user chose to delete them.
bool AskToDeleteChangedCopies(const QList<TemporaryCopy> &changed, bool earlierRun);

// The record of this run: every copy it made, in memory and, where the records folder can be used, on
// disk under the run's lock. The lock goes with the object (or the process); the file stays unless
// Discard removes it, so a run that ends without End leaves its record to the next start.
class RunRecord {
public:
    RunRecord() = default;
    ~RunRecord();
    RunRecord(const RunRecord &) = delete;
    RunRecord &operator=(const RunRecord &) = delete;

    void Add(const TemporaryCopy &copy);
    // The copy made as before is now known as after (saved by renaming a new file over it, or saved back
    // into its archive): the record is written again, so an ended run's copy is judged by what it is now.
    void Update(const TemporaryCopy &before, const TemporaryCopy &after);
    const QList<TemporaryCopy> &Copies() const { return copies; }
    // Removes the record file: nothing of this run is left to clean.
    void Discard();

private:
    bool openFile();

    QList<TemporaryCopy> copies;
    QString path;
    int fd = -1;
    bool tried = false;
};

// The folder of the runs' records ($XDG_STATE_HOME/kazmo-zip/runs), made private to the user.
QString RunRecordsFolder();

// At start: every record whose run is gone is read and removed; the copies still unchanged are removed,
// the changed ones offered in one question.
void CleanUpAfterEndedRuns();
