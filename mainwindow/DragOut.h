// Dragging entries out of the list into a folder or another program. The drag offers the entries as
// file addresses (text/uri-list) and, on X11, by the direct-save protocol; nothing is extracted until
// the target asks for the data, and then once for the whole drag, into a private folder that a half
// finished or cancelled extraction never leaves in use.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class ArchiveSession;
class DragFolders;
class QWidget;
class ZipListView;

// The private format the drag carries (the archive's path, UTF-8), so the list knows its own drag.
inline constexpr char kDraggedEntriesFormat[] = "application/x-kazmo-zip-entries";

// One row of the dragged selection: a file entry goes as its bare name, a folder row as that folder
// with everything below it.
struct DraggedItem {
    QString storedName;
    QString bareName;
    bool folder = false;
};

// What one drag takes out of the archive.
struct DragPlan {
    QString archive;
    QList<DraggedItem> items;
    QStringList entries; // every stored name to extract, folder contents included, in listing order
    QStringList encrypted;
};

class DragOut : public QObject {
public:
    DragOut(ArchiveSession &session, ZipListView *list, DragFolders &folders, QWidget *window);

    // The selection as a drag would take it out; rows inside a selected folder go with the folder.
    DragPlan PlanSelection() const;
    // Starts the drag of the list's selection; an encrypted selection whose password this run does not
    // know yet asks for it instead, and the next press drags.
    void Start();

    // The password remembered for the archive in this run.
    std::optional<QByteArray> KnownPassword(const QString &archive) const;
    void ForgetPassword(const QString &archive) { passwords.remove(archive); }

    ArchiveSession &Session() const { return session; }
    DragFolders &Folders() const { return folders; }
    QWidget *Window() const { return window; }

private:
    bool askPassword(const QString &archive, const QString &entry);

    ArchiveSession &session;
    ZipListView *list;
    DragFolders &folders;
    QWidget *window;
    QHash<QString, QByteArray> passwords;
};

// Moves the staged tree at from to to: a missing target takes it whole, a folder there is merged into,
// and an existing file is replaced only where mayReplace says so (never a folder by a file). Returns
// false when something could not be moved.
bool PlaceTree(const QString &from, const QString &to,
               const std::function<bool(const QString &)> &mayReplace);
