// The start-up sequence of the main window.
#include "mainwindow/frmKZip.h"

#include "dialogs/frmOptions.h"
#include "engine/UnzipBridge.h"
#include "mainwindow/ArchiveListing.h"
#include "mainwindow/EnginePrompts.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmMenu.h"
#include "mainwindow/modKZip.h"
#include "platform/display.h"
#include "skin/ProgramState.h"
#include "skin/SkinWidgets.h"
#include "support/Options.h"
#include "support/PlayEventSound.h"
#include "support/modTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

const QString appName = QStringLiteral("KAZMO-Zip");

int storedWhole(const QString &section, const QString &key) {
    return int(RoundToWhole(Val(ReadSetting(section, key, QString(), appName))));
}

QString trimmedBlanks(const QString &text) {
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

// Why the path names nothing: the system's reason when it has one, else that nothing is there (the
// search that found nothing skips hidden names).
int reasonMissing(const QString &path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) != 0 ? errno : ENOENT;
}

} // namespace

bool frmKZip::Load(const QStringList &arguments) {
    InstallEnginePrompts();
    InstallOptionsSoundSource();
    installEndTriggers();
    if (!checkColourDepth())
        return false;
    removeLeftoverProbeFiles();
    for (const LeftColumn &b : left)
        b.side->setPicture(b.green ? &imdg : &imdy);
    SoundOn() = SoundSwitchOn();
    restorePresentation();
    createProbeFile();
    // The list binds its own icon lists (large and small) when it is created.
    setArchiveControlsVisible(false);
    showOverScreen();
    QCoreApplication::processEvents();
    PlayEventSound(QStringLiteral("15"));
    openCommandLineArchive(arguments);
    // The options dialog is made here, before the first Options command needs it.
    frmOptions::holder();
    const bool ticked = ProgramOptions().autoselect;
    SetListviewStyle(lvZip, 8, ticked);
    SetListviewStyle(lvZip, 64, ticked);
    // Once the window is shown, as the question about copies the user changed may need it.
    CleanUpAfterEndedRuns();
    RemoveEndedDragFolders();
    // Loading the engine takes a few milliseconds the first archive chosen would otherwise wait for;
    // done once the window has been drawn.
    QTimer::singleShot(0, this, [] { PreloadUnzipEngine(); });
    return true;
}

// Fewer than 256 colours ends the program; fewer than 65000 warns once per user.
bool frmKZip::checkColourDepth() {
    const double colours = DisplayColours(screen());
    if (colours < 256) {
        ShowMessage(QMessageBox::Critical,
                    QStringLiteral("You must have 256 colours or more to run this program"));
        EndProcess();
        return false;
    }
    if (colours < 65000 &&
        Val(ReadSetting(QStringLiteral("Main"), QStringLiteral("CWarning"), QString(), appName)) == 0) {
        ShowMessage(QMessageBox::Warning,
                    QStringLiteral("It is highly recommended to set the colourdepht to 65000 colours ore "
                                   "more. This message will not be shown again."));
        WriteSetting(QStringLiteral("Main"), QStringLiteral("CWarning"), QStringLiteral("1"), appName);
    }
    return true;
}

// Each match of "tmp.*" is tried once: a folder of that name, or a file that refuses deletion, is left
// where it is instead of holding up the start. The probe file is always named in lower case, so other
// spellings are someone else's.
void frmKZip::removeLeftoverProbeFiles() {
    const QDir folder(ProgramFolder());
    const QStringList matches = folder.entryList(
        {QStringLiteral("tmp.*")}, QDir::Files | QDir::System | QDir::NoDotAndDotDot | QDir::CaseSensitive);
    for (const QString &name : matches) {
        const QString path = AddBackslash(ProgramFolder()) + name;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            QFile::remove(path);
    }
}

void frmKZip::restorePresentation() {
    const QString lv = QStringLiteral("lv");
    for (int i = 1; i <= 5; ++i) {
        const int width = storedWhole(lv, QStringLiteral("CH%1").arg(i));
        if (width != 0)
            lvZip->SetColumnWidth(i, width);
    }
    // A stored small-icon view starts as large icons; the listing picks between the two.
    int view = storedWhole(lv, QStringLiteral("Style"));
    if (view == 0 || view == 1)
        view = 0;
    lvZip->SetView(view);
    const int sortKey = storedWhole(lv, QStringLiteral("Sort"));
    lvZip->SetSortKey(sortKey);
    frmMenu::instance()->CheckSortEntry(sortKey);
    presentationRestored = true;
}

// Only the probe file's name matters: the desktop is asked for the icon of its type.
void frmKZip::createProbeFile() {
    const QString path = AddBackslash(ProgramFolder()) + QStringLiteral("tmp.com");
    QFile probe(path);
    if (probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        probe.write("KAZMO-Zip icon probe\n");
    ProbeFileName() = QStringLiteral("tmp.com");
    GetIconKeys(path);
}

// All arguments form one path, optionally in double quotes (an association passes it so).
void frmKZip::openCommandLineArchive(const QStringList &arguments) {
    QString text = arguments.join(QLatin1Char(' '));
    if (text.isEmpty())
        return;
    if (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    // Only blanks are trimmed: a tab or a line feed at either end belongs to the file's name.
    // Blanks alone name nothing to report.
    const QString path = trimmedBlanks(text);
    if (path.isEmpty())
        return;
    if (!PathExists(path)) {
        ReportUnlistableArchive(path, QStringLiteral("error: cannot open the archive: ") +
                                          QString::fromLocal8Bit(std::strerror(reasonMissing(path))));
        return;
    }
    setArchiveControlsVisible(true);
    ViewZip(path);
}

// The title, the list and the Add and Extract buttons are shown only while an archive is open.
void frmKZip::setArchiveControlsVisible(bool visible) {
    for (QWidget *w : std::initializer_list<QWidget *>{lblFilename, pbAdd, pbExtract, lvZip})
        w->setVisible(visible);
}
