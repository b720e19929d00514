// The End command and everything that leads to it: the End controls, a close request from outside,
// the end of the session and the termination signals.
#include "mainwindow/frmKZip.h"

#include "mainwindow/CopyWatcher.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/modKZip.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"
#include "support/modTools.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QShortcut>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString appName = QStringLiteral("KAZMO-Zip");

// The window that a termination signal ends; the signal handler only writes a byte to this pair.
QPointer<frmKZip> &signalTarget() {
    static QPointer<frmKZip> target;
    return target;
}
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM (session end, kill) and SIGHUP (the terminal went away) end the program through End.
void installSignalHandlers() {
    if (signalPipe[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &byte, 1);
        if (frmKZip *window = signalTarget())
            window->EndWithoutQuestions();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

} // namespace

void frmKZip::installEndTriggers() {
    signalTarget() = this;
    installSignalHandlers();
    // The system's close command works on the borderless window even where no window manager runs.
    auto *altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
    altF4->setContext(Qt::WindowShortcut);
    connect(altF4, &QShortcut::activated, this, &frmKZip::End);
    // The session manager asks for the data to be committed at every checkpoint as well as before the
    // session ends, and an ending session can still be cancelled: the program ends only when the session
    // really ends, which the toolkit reports as a request to quit (closing the window).
    connect(qApp, &QCoreApplication::aboutToQuit, this, &frmKZip::EndWithoutQuestions);
}

// The presentation is stored before anything that can fail quietly.
void frmKZip::End() {
    if (ending)
        return;
    ending = true;
    PlayEventSound(QStringLiteral("10"));
    storePresentation();
    if (!ProbeFileName().isEmpty())
        QFile::remove(AddBackslash(ProgramFolder()) + ProbeFileName());
    removeTemporaryCopies();
    dragFolders.RemoveAll();
    PlayEventSound(QStringLiteral("04"));
    EndProcess();
    ending = false;
}

void frmKZip::EndWithoutQuestions() {
    endWithoutQuestions = true;
    End();
    endWithoutQuestions = false;
}

void frmKZip::storePresentation() {
    if (!presentationRestored)
        return;
    const QString lv = QStringLiteral("lv");
    for (int i = 1; i <= 5; ++i)
        WriteSetting(lv, QStringLiteral("CH%1").arg(i), NumberText(lvZip->ColumnWidth(i)), appName);
    WriteSetting(lv, QStringLiteral("Style"), NumberText(lvZip->View()), appName);
    WriteSetting(lv, QStringLiteral("Sort"), NumberText(lvZip->SortKey()), appName);
}

// Only the copies this run made, and each only while it is still that file: whatever else stands in the
// temporary folder (a copy of another run, a file of the user's that starts with "KZipTemp_") stays.
void frmKZip::removeTemporaryCopies() {
    if (watcher)
        watcher->Stop();
    QList<TemporaryCopy> changed;
    for (const TemporaryCopy &copy : runRecord.Copies()) {
        const CopyState state = StateOf(copy);
        if (state == CopyState::Unchanged)
            RemoveCopy(copy);
        else if (state == CopyState::Changed)
            changed << copy;
    }
    // Unasked, the changed copies stay in the run's record, which the next start offers again.
    if (!changed.isEmpty() && endWithoutQuestions)
        return;
    if (!changed.isEmpty() && AskToDeleteChangedCopies(changed, false))
        for (const TemporaryCopy &copy : changed)
            RemoveCopy(copy);
    runRecord.Discard();
}
