// frmOptions: the options dialog, and for the whole run the holder whose controls are the live options.
#pragma once

#include "dialogs/DialogPresentation.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmOptions : public SkinDialog {
    Q_OBJECT
public:
    // The one holder, created (and loaded from the store) on first use.
    static frmOptions *holder();
    static bool exists();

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

    // The three rules of the options record.
    void LoadOptions();   // on creation
    void RevertOptions(); // the dialog cancelled
    void SaveOptions();   // the dialog confirmed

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
    // Reads the five options; soundWhenEmpty is the Play sounds value for an empty stored text.
    void readOptions(int soundWhenEmpty);
    // Play sounds where no "Sound" is stored: on when the system has an output device.
    static int soundWhenNothingStored();
    // Slides the pictures out, hides the dialog and re-arms the slide-in for the next showing.
    void leave(int result);

    // Puts the controls back as they were when the dialog was shown.
    void restoreShown();

    bool leaving = false; // a closing slide is running: further clicks on the pictures wait for it

    // The controls as the dialog showed them on opening.
    struct Shown {
        int overwrite = 0, compression = 0;
        Qt::CheckState webstyle = Qt::Unchecked, sound = Qt::Unchecked;
        QString tempDir;
    } shown;
};

// Lets PlayEventSound read the live Play sounds option (creating the holder on first use).
void InstallOptionsSoundSource();
