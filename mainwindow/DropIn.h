// Files and folders dropped on the main window from a file manager: added to the open archive (under the
// folder of a folder row they are dropped on), or, while no archive is open, a single archive opened
// and other files made into a new one. What a drop asks for is judged before anything is touched, so a
// refused drop leaves the archive as it was.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QDropEvent;
class QMimeData;
class frmKZip;

// Drags that start on lvZip carry the path of their archive in this format, as their first line.
inline constexpr char kOwnEntriesFormat[] = "application/x-kazmo-zip-entries";

struct DropPlan {
    enum class Action { None, Refuse, Add, Open, New };
    Action action = Action::None;
    QStringList files; // the dropped files and folders, local paths as dropped
    QString folder;    // the folder of the archive they go under ("docs/"); empty for the top
    QString refusal;   // the message box's text when the drop is refused
};

// What a drop of data on the window asks for, with archive open (empty for none) and folderRow the
// stored name of the folder row under the pointer (empty elsewhere). Entries of the archive's own list
// and the archive itself add nothing; a drop with anything that is not a local file is refused whole.
DropPlan PlanDrop(const QMimeData &data, const QString &archive, const QString &folderRow);

// Whether the drag carries entries of this very archive.
bool IsOwnDrag(const QMimeData &data, const QString &archive);

// Why files cannot be added to the archive (it or its folder cannot be written, or it is marked
// read-only, which holds for root as well); empty when they can.
QString ReadOnlyReason(const QString &archive);

// The name the New chooser proposes for dropped files: the first one's name without its extension,
// and ".zip".
QString ProposedArchiveName(const QString &firstFile);

// The paths the zip engine is given for dropped files. Files going under a folder of the archive are
// linked from a private folder that mirrors that folder, and stored relative to it; the links go with
// the stage, the files they point to stay.
class DropStage {
public:
    DropStage(const QStringList &files, const QString &folder);
    QStringList given; // for the engine; a folder ends in "/"
    QStringList shown; // the dropped paths, in the same order
    QString root;      // the stored names' root folder, empty for bare names
    QString error;     // why the stage could not be made; nothing is to be added then

private:
    std::unique_ptr<QTemporaryDir> dir;
};

// Watches the main window and the list's views for drops.
class DropIn : public QObject {
public:
    explicit DropIn(frmKZip &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool wanted(const QMimeData *data) const;
    QString folderRowAt(QObject *watched, const QDropEvent &event) const;
    void dropped(QObject *watched, QDropEvent &event);
    void carryOut(const DropPlan &plan);

    frmKZip &window;
    bool busy = false; // a drop is being carried out
};
