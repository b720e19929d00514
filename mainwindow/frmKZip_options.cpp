// The Options and About commands.
#include "mainwindow/frmKZip.h"

#include "dialogs/frmAbout.h"
#include "dialogs/frmOptions.h"
#include "mainwindow/ZipListView.h"
#include "skin/ProgramState.h"
#include "support/Options.h"
#include "support/PlayEventSound.h"

#include <QLabel>

void frmKZip::OptionsCommand() {
    ResetHighlights();
    emit optionsRequested();
    PlayEventSound(QStringLiteral("10"));
    lblFilename->setText(QStringLiteral("Options"));
    frmOptions *options = frmOptions::holder();
    options->PlaceOver(this, lvZip);
    RunModal(options);
    ShowArchiveTitle();
    // Both bits in one change, so the list never tracks the pointer without activating on one click.
    const bool autoselect = ProgramOptions().autoselect;
    SetListviewStyle(lvZip, ZipListView::kTrackSelect | ZipListView::kOneClickActivate, autoselect);
}

void frmKZip::AboutCommand() {
    ResetHighlights();
    emit aboutRequested();
    PlayEventSound(QStringLiteral("10"));
    frmAbout about(this);
    RunModal(&about);
}
