// frmOptions: the options dialog, and for the whole run the holder whose controls are the live options.
#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    // The one holder, created (and loaded from the store) on first use.
    static frmOptions *holder();
    static bool exists();

    QFrame *frContainer = nullptr; // all controls lie in it: 4185 x 2040 twips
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

private:
    explicit frmOptions(QWidget *parent = nullptr);
    void createControls();
    // Reads the five options; soundWhenEmpty is the Play sounds value for an empty stored text.
    void readOptions(int soundWhenEmpty);
};

// Lets PlayEventSound read the live Play sounds option (creating the holder on first use).
void InstallOptionsSoundSource();
