// frmAbout: the about box, a fixed dialog with a title bar showing the product, its version, the
// maker's lines and two links (home page, mail to the authors).
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class SkinLabel;

// "Version 1.0.26, for Linux" for the numbers 1, 0 and 26: plain decimal numbers, none padded.
QString VersionLine(int major, int minor, int revision);
// The version line of this program's own version numbers.
QString ProgramVersionLine();

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *owner = nullptr);

    QLabel *Image1 = nullptr;      // the product logo
    QLabel *Label2 = nullptr;      // the maker's name beside the logo
    QLabel *Bezeichnung1[5] = {};  // 0 product name, 1 version line, 4 release line; 2, 3 unused
    QLabel *Bezeichnung2[4] = {};  // 0 copyright (reads on into lblemail), 1 empty, 2, 3 credits
    SkinLabel *lblemail = nullptr; // the authors; the tool tip holds their mail address
    SkinLabel *Label3 = nullptr;   // the maker's home page address
    QLabel *Label1 = nullptr;      // the trademark notice
    QPushButton *frmEnd = nullptr; // OK

    // The links: the home page through the desktop's "open", the mail address as mailto:.
    void Label3Click();
    void lblemailClick();

private:
    void createControls();
    void setTexts();
};
