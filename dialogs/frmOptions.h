// frmOptions: the options dialog, the editor of ProgramOptions. While it shows, its controls edit the
// value directly (a sound during the dialog follows the Play sounds box as it stands); OK stores the
// value, Cancel reverts it.
#pragma once

#include "dialogs/DialogPresentation.h"
#include "support/Options.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmOptions : public SkinDialog {
    Q_OBJECT
public:
    // The one dialog, created on first use.
    static frmOptions *holder();
    static bool exists();

    // The caption of the temporary extract directory's frame, as messages name the option.
    static QString TempDirCaption();

    // frContainer (4185 x 2040 twips) holds all controls; OK and Cancel come from SkinDialog.
    QGroupBox *frOverwrite = nullptr;
    QRadioButton *optOverwrite[4] = {}; // 1 Always, 2 Never, 3 Prompt; slot 0 unused
    QGroupBox *frTempDir = nullptr;
    QLineEdit *txtTempDir = nullptr;
    QCheckBox *chkWebstyle = nullptr;
    QCheckBox *chkSound = nullptr;
    QPushButton *Command1 = nullptr;
    QGroupBox *frCompression = nullptr;
    QRadioButton *optCompression[5] = {}; // 1 None, 2 Minimum, 3 Normal, 4 Maximum; slot 0 unused

    // Owned by the main window and laid over its list; done before every showing, since the holder
    // may come into being before the window exists or has its final layout.
    void PlaceOver(QWidget *owner, const QWidget *list);

    // Slides OK up into view, then Cancel left (show), or both back out; false when the dialog was
    // closed during the slide.
    bool SlideButtons(bool show);

    // The handlers of the OK and Cancel pictures and of the Link button.
    void OKClick();
    void CancelClick();
    void Command1Click();

protected:
    void SlideIn() override;
    void CancelRequested() override;
    void showEvent(QShowEvent *event) override;

private:
    explicit frmOptions(QWidget *parent = nullptr);
    void createControls();
    // Every change of a control goes into ProgramOptions at once.
    void editOptionsLive();
    // The controls show ProgramOptions.
    void showOptions();
    // Slides the pictures out, hides the dialog and re-arms the slide-in for the next showing.
    void leave(int result);

    bool leaving = false; // a closing slide is running: further clicks on the pictures wait for it

    // The options as the dialog showed them on opening.
    Options shown;
};
