// frmZip: the add-files dialog. The user browses drives, folders and files, collects the chosen files
// (several at once with an extended selection) and folders in a list, optionally names a root folder for
// stored path names, and the OK picture adds them to the open archive, one engine call per file or
// folder, each reported in the status list with a percentage. Cancel closes the dialog, or, while files
// are being added, stops the run at once: the file being added now is left out of the archive.
#pragma once

#include "dialogs/DialogPresentation.h"

#include <QHash>
#include <QTimer>
#include <cstdint>

class AddRunScope;

class ArchiveSession;
class DirList;
class DriveList;
class FileList;
class StatusList;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// The progress label after done of count files: the whole part of done / count * 100, the division
// first, followed by "% complete.".
QString CompleteText(int done, int count);

// The progress label while the engine reads a large file: the file's name (the last part of its name in
// the archive), ": " and the whole percentage of it read ("big300.bin: 45%").
QString FileProgressText(const QString &entryName, uint64_t bytesRead, uint64_t size);

// The root-folder box takes the current volume's root back when its text no longer starts a path.
bool RootFolderTextNeedsRoot(const QString &text);

class frmZip : public SkinDialog {
    Q_OBJECT
public:
    // Loads the dialog over the main window's list. The files go to the session's open archive, asked
    // again for every file added.
    frmZip(QWidget *owner, const QWidget *list, ArchiveSession &session);

    QGroupBox *Frame3 = nullptr; // "Files to zip"
    DriveList *Drive1 = nullptr;
    DirList *Dir1 = nullptr;
    FileList *File1 = nullptr;
    QPushButton *cmdAdd = nullptr;
    QPushButton *cmdAddFolder = nullptr;
    QPushButton *cmdRemove = nullptr;
    QListWidget *lstFiles = nullptr; // full paths of the collected files; a folder's ends in "/"
    QGroupBox *Frame1 = nullptr;     // "Relative pathnames"
    QCheckBox *chkRP = nullptr;
    QLineEdit *txtRP = nullptr; // root folder of stored path names
    QGroupBox *frStatus = nullptr;
    StatusList *lstStatus = nullptr;
    QLabel *lblComplete = nullptr;

    // True (-1) while no run is going on or once the running one has been told to stop; false (0)
    // while files are being added.
    int16_t StopFlag = -1;

    enum class Stage { Choosing, Adding, Stopping, Interrupted, Finished };
    Stage State() const;

    // True once a run has added a file: the archive then differs from the main window's listing, however
    // the dialog is closed.
    bool ArchiveChanged() const { return archiveChanged; }

    // The pictures' slides; false when the dialog was closed during the slide.
    bool SlideOK(bool show);
    bool SlideCancel(bool show);

    // What the controls do when clicked.
    void OKClick();
    void CancelClick();
    void cmdAddClick();
    // Collects the folder chosen in the folder list (the open one when none is highlighted), to be
    // added with everything below it.
    void cmdAddFolderClick();
    void cmdRemoveClick();

    // Files handed over from outside the dialog (a drop on the main window's list): the run starts by
    // itself once the dialog is in view. Each file is given to the engine as it stands in files (a
    // folder ends in "/"), and the status list names it by the same place in shown; with a root folder
    // the stored names are relative to it, else files keep their bare names and folders their own.
    void AddAtOnce(const QStringList &files, const QStringList &shown, const QString &rootDir);

protected:
    void SlideIn() override;
    void CancelRequested() override;

private:
    void createFileFrame();
    void createRootFrame();
    void createStatusFrame();
    void connectControls();
    void load(const QWidget *list);

    void driveChanged(const QString &root);
    void rootTextChanged(const QString &text);
    void addFiles();
    void collect(const QString &path);
    QString chosenFolder() const;
    void showStatusFrame();
    void redrawStatus();
    void releaseStatus();
    void appendStatus(const QString &line);
    void appendToLastStatus(const QString &text);
    void reportResult(int result, const QString &messages, bool folder);
    bool heardHeartbeat(const QString &name, uint64_t bytesRead, uint64_t size);
    void runAdds();
    bool addedUntilStopped(AddRunScope &addRun);
    bool endAddRun(AddRunScope &addRun);
    void finishRun();
    int addOneFile(const QString &file);
    QString shownName(const QString &file) const;
    QString inShownNames(QString messages, const QString &file) const;

    ArchiveSession &session;
    QString lastGoodDrive;
    bool running = false;     // the OK handler is adding files
    bool interrupted = false; // the last run ended with "Canceled."
    bool archiveChanged = false;
    int failedFiles = 0; // in the last run, by the engine's result
    QTimer statusPace;   // runs while the status list waits before it is drawn again
    bool startAtOnce = false;
    // The last run's end could not make its files durable.
    bool runNotOnDisk = false;
    // Names the user knows the handed files by, where the engine is given another path for them.
    QHash<QString, QString> shownPaths;
};
