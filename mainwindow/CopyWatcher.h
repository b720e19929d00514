// The copies of opened entries, watched while the program runs: once a copy was changed and then left
// alone for a moment, the user is asked whether the entry it came from is to be updated in its archive.
//
// A copy's folder is watched as well as the copy, because many applications save by writing a new file
// and renaming it over the old one; the new file at the copy's name is then taken as the copy.
#pragma once

#include "mainwindow/TemporaryCopies.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class ArchiveSession;
class QTimer;

// What tells one version of an archive file from another: a program that writes it either renames a new
// file over it (another inode) or changes its size or modification time.
struct ArchiveIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1; // -1: nothing is there
    qint64 modifiedNs = 0;
    bool operator==(const ArchiveIdentity &) const = default;
};
ArchiveIdentity IdentityOf(const QString &path);

class CopyWatcher : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The copy is now known as after (see RunRecord::Update).
        std::function<void(const TemporaryCopy &before, const TemporaryCopy &after)> copyRenewed;
        // The entry was written into the archive: a list that shows it is listed again.
        std::function<void(const QString &archive)> archiveUpdated;
        // Where to save a copy that cannot go back: the chosen file, or nothing when cancelled.
        std::function<std::optional<QString>(const QString &bareName)> chooseSaveTarget;
    };

    // How long a copy has to stay as it is before the question comes: an application's save is often
    // several writes and renames in a row.
    static constexpr int kSettleMs = 500;

    CopyWatcher(ArchiveSession &session, Hooks hooks, QObject *parent = nullptr);
    ~CopyWatcher() override;

    // Watches the copy, made just now from the entry of that stored name in the archive, which was as
    // opened said when the entry was read. A copy already watched at the same path is replaced.
    void Watch(const TemporaryCopy &copy, const QString &archive, const QString &storedName,
               const ArchiveIdentity &opened, bool encrypted = false);
    // No more questions (the program is ending); copies saved by renaming are taken as theirs first, so
    // that the End asks about them as about any changed copy.
    void Stop();

    // Whether a change is still waiting to settle or to be asked about (tests wait for this).
    bool Busy() const;

private:
    struct Stamp {
        quint64 device = 0, inode = 0;
        qint64 size = -1, modifiedNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    struct Watched {
        TemporaryCopy copy; // the file now at the path; size and time as the entry holds them
        QString archive;
        QString storedName;
        ArchiveIdentity archiveAt; // the archive as last read or written by this program
        bool encrypted = false;
        Stamp lastSeen;
        std::optional<Stamp> declined; // the content the user said No to
        QTimer *settle = nullptr;
    };

    static Stamp stampOf(const QString &path);
    static bool matchesEntry(const Watched &w, const Stamp &now);
    void folderChanged(const QString &folder);
    void copyTouched(const QString &path);
    void settled(const QString &path);
    void adopt(Watched &w, const Stamp &now);
    void askNext();
    void ask(Watched &w);
    QString refusalOf(const Watched &w) const;
    void offerElsewhere(Watched &w, const Stamp &now, const QString &why);
    bool replaceEntry(Watched &w, Stamp &now);
    void saveElsewhere(const Watched &w);
    void archiveWritten(const QString &archive, bool done);

    ArchiveSession &session;
    Hooks hooks;
    QFileSystemWatcher watcher;
    // By path; a map, since a question's modal showing may let another copy be watched meanwhile, and
    // a map's elements stay where they are.
    std::map<QString, Watched> copies;
    QStringList queue;
    bool asking = false;
    bool stopped = false;
    // The copies whose archive was as last seen when this program began writing it.
    QStringList ownWriteOf;
};
