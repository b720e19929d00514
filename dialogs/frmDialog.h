// frmDialog: the program's own file chooser in the dark style, with a name box, file, directory, filter
// and drive lists and the sliding OK and Cancel pictures. The caller sets the mode tag, fills the
// filters, shows it modally and then reads the cancel mark and the name box.
#pragma once

#include "dialogs/DialogPresentation.h"

class DirList;
class DriveList;
class FileList;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

class frmDialog : public SlidingDialog {
    Q_OBJECT
public:
    // Loads a chooser owned by the main window, placed centred over the list and in the band from the
    // title label's top down to the list's bottom; the lists start on the process's current folder.
    frmDialog(QWidget *owner, const QWidget *titleLabel, const QWidget *list);
    ~frmDialog() override;

    // The mode tag: empty, the chosen file must exist; "Open", any name is accepted.
    QString tag;

    QFrame *FileDlg = nullptr;
    QLineEdit *Text1 = nullptr; // the name box; its text is the result
    FileList *File1 = nullptr;
    DirList *Dir1 = nullptr;
    QComboBox *Combo1 = nullptr; // filters as "description (pattern)", filled by the caller
    DriveList *Drive1 = nullptr;
    QLabel *Label3 = nullptr; // never visible; its tag is the cancel mark

    // The cancel mark: "0" once the user cancelled, else empty.
    QString CancelMark() const;

    // The drive last entered without error (at first the drive shown when the chooser opened).
    QString RememberedDrive() const { return rememberedDrive; }

    // The ways out: the OK picture, Enter or a double click in the file list; the Cancel picture (Enter
    // too while it has the keys) or Escape.
    void OKClick();
    void CancelClick();

    // The user picked another drive in Drive1: the directory and file lists move there, with the
    // Retry / Cancel box when that fails.
    void DriveChange(const QString &root);

    // The pictures' slides, 100 twips a step, each step drawn at once.
    bool SlideOK(bool show);
    bool SlideCancel(bool show);

    // True when the name is an existing file or folder, or holds wildcards that a file matches (with
    // the file list's matching, so letter case is ignored as the list ignores it).
    static bool NameExists(const QString &name);
    // The file a confirmed name stands for: the single file that a name with wildcards matches, any
    // other name as it is.
    static QString FileOfName(const QString &name);

protected:
    void SlideIn() override;
    void CancelRequested() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void placeOver(const QWidget *titleLabel, const QWidget *list);
    void filterSelected(int index);
    void fileClicked(const QString &name);
    void directoryChanged();
    int driveStep(int step, const QString &root);
    QString combinedName(const QString &name) const;
    QString refusalOf(const QString &name, bool english) const;

    QString rememberedDrive;
};
