// Placeholder until the options holder lands.
#include "dialogs/frmOptions.h"

static frmOptions *theHolder = nullptr;

frmOptions *frmOptions::holder() {
    if (!theHolder)
        theHolder = new frmOptions;
    return theHolder;
}
bool frmOptions::exists() { return theHolder != nullptr; }
frmOptions::frmOptions(QWidget *parent) : QDialog(parent) {}
void frmOptions::LoadOptions() {}
void frmOptions::RevertOptions() {}
void frmOptions::SaveOptions() {}
