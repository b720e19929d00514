// frmUnzip: the extract dialog. The user picks all or the selected entries of the main window's list,
// the folder to extract into and whether the stored folders are recreated; OK extracts the entries one
// at a time through the unzip engine, deciding itself for every existing target whether it may be
// replaced (the Overwrite option, and for Prompt the overwrite prompt).
#pragma once

#include "dialogs/RunProgress.h"

#include "dialogs/DialogPresentation.h"
#include "dialogs/frmOverwrite.h"
#include "engine/UnzipBridge.h"

#include <QList>
#include <QString>
#include <QStringList>

class ArchiveSession;
class DirList;
class DriveList;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class StatusList;

// Where the unzip engine writes the entry's file: below the extraction folder, with the stored folders
// (honourDirs) or under the bare name, as the engine itself answers (UnzipTargetOf), so the dialog holds
// no name rule of its own. Empty when the engine writes no file for it (a folder entry, a name it
// refuses) or cannot be asked.
QString ExtractTargetPath(const QString &extractDir, const QString &storedName, bool honourDirs);

// What the overwrite prompt shows of an existing file, its time to the minute as the listing has it.
frmOverwrite::FileFacts ExistingFileFacts(const QString &path);

class frmUnzip : public SkinDialog {
    Q_OBJECT
public:
    // Loads the dialog for the session's archive over the main window's list: the remembered choices,
    // the place over the list, the last good drive. selected are the listing's rows the user has chosen
    // (display positions); the main window waits under the modal dialog, so they hold for every run.
    frmUnzip(QWidget *owner, const QWidget *list, ArchiveSession &session, QList<int> selected);
    ~frmUnzip() override;

    QGroupBox *Frame1 = nullptr;
    QRadioButton *optAll = nullptr;
    QRadioButton *optSel = nullptr;
    QGroupBox *Frame2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QCheckBox *chkDirs = nullptr;
    QGroupBox *Frame3 = nullptr;
    DriveList *Drive1 = nullptr;
    DirList *Dir1 = nullptr;
    QPushButton *Command1 = nullptr;
    StatusList *lstStatus = nullptr;
    QLabel *lblComplete = nullptr;

    // True once the running extraction has been told to stop, and after a run has ended.
    bool StopFlag = false;
    // The drive the lists were last on without a failure.
    QString LastGoodDrive() const { return lastGoodDrive; }
    // True while the OK handler extracts.
    bool Running() const { return running; }

    bool SlideOK(bool show);
    bool SlideCancel(bool show);

    // Event handlers, public so tests drive them as the controls do.
    void OK_Click();
    void Cancel_Click();
    void Command1_Click();
    void Drive1_Change(const QString &root);

protected:
    void SlideIn() override;
    void CancelRequested() override;

private:
    enum class RunEnd { Done, Canceled, Closed };
    void createControls();
    void startInArchiveFolder();
    void loadChoices();
    void enablePassword();
    void connectBrowsing();
    bool startRun();
    RunEnd runEntries();
    bool handleEntry(int index, int option, int &decision);
    bool mayReplace(const QString &target, int index, int option, int &decision);
    int askOverwrite(const QString &target, int index);
    bool extractEntry(const QString &storedName, bool encrypted);
    static bool entryFailed(int result, const QStringList &lines);
    QStringList showEngineLines(int result);
    void showRunEnd(int toExtract);
    void showListing();
    void addStatusLine(const QString &text);
    PasswordSource passwordSource() const;
    void rememberPassword();

    ArchiveSession &session;
    const QList<int> selectedRows;
    QString lastGoodDrive;
    QString extractDir; // the run's: the folder list's path when OK was clicked
    bool honourDirs = false;
    bool running = false;
    RunProgress progress;
    int failedEntries = 0; // of the running extraction
};
