// Tests every entry of one archive through the real test dialog and prints, one per line:
//   entries <n>          entries listed
//   test <seconds>       from the start of the run to its last line
// Usage: bench_testdialog <archive>. Fails unless the run ends in "No errors in <n> entries.".
// Runs on the offscreen platform with the user folders in a temporary folder.
#include "tests/common/TestEnv.h"

#include "dialogs/FileLists.h"
#include "dialogs/frmTest.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/modTools.h"

#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv) {
    kztest::isolateUserFolders();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_testdialog <archive>\n");
        return 2;
    }
    const QString archive = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QTemporaryDir program;
    SetProgramFolder(program.path());
    SetMessageHook([](QMessageBox::Icon, const QString &) {});

    ArchiveSession session;
    frmKZip window(session);
    window.Load({});
    window.ViewZip(archive);
    const int entries = window.lvZip->ItemCount();

    frmTest dialog(&window, window.lvZip, session);
    QElapsedTimer timer;
    timer.start();
    dialog.Run();
    const double test = double(timer.nsecsElapsed()) / 1e9;
    std::printf("entries %d\ntest %.4f\n", entries, test);

    const QStringList &lines = dialog.lstStatus->Lines();
    const QString expected = QStringLiteral("No errors in %1 entries.").arg(entries);
    const bool clean = !lines.isEmpty() && lines.last() == expected;
    if (!clean)
        std::fprintf(stderr, "the run did not end in \"%s\" (last line: %s)\n", qPrintable(expected),
                     lines.isEmpty() ? "none" : qPrintable(lines.last()));
    return clean && entries > 0 ? 0 : 1;
}
