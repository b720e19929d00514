// The private folders that dragged entries are extracted into before a drop target takes them. They lie
// in one folder of this run's, below the program's own cache folder whatever the temporary folder
// option says, so the next start finds what a killed run left. The run holds a lock on its folder for
// as long as it lives: a folder whose lock can be taken belongs to a run that is gone.
#pragma once

#include <QString>

class DragFolders {
public:
    DragFolders() = default;
    ~DragFolders();
    DragFolders(const DragFolders &) = delete;
    DragFolders &operator=(const DragFolders &) = delete;

    // A new empty folder for one drag, private to the user; empty when none can be made.
    QString NewDragFolder();
    // Removes everything this run made (End).
    void RemoveAll();

private:
    bool openRunFolder();

    QString runFolder;
    int fd = -1;
    int made = 0;
};

// Where the runs' drag folders lie.
QString DragFoldersRoot();

// At start: the folders of runs that are gone are removed with everything in them.
void RemoveEndedDragFolders();

// Removes the tree at path when it is a folder of this user's; links in it are removed, never followed.
void RemovePrivateTree(const QString &path);
