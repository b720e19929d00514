// Extracts every entry of one archive through the real extract dialog and prints, one per line:
//   entries <n>          entries listed
//   extract <seconds>    from the OK click to "Done."
//   first1000 <seconds>  between the lines of the first and the 1000th entry
//   last1000 <seconds>   between the lines of the 1000th-from-last and the last entry
// Usage: bench_extractdialog <archive> <empty folder>. Folders are honoured, the option is Always.
// Runs on the offscreen platform with the user folders in a temporary folder.
#include "tests/common/TestEnv.h"

#include "dialogs/FileLists.h"
#include "dialogs/frmUnzip.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/Options.h"
#include "support/modTools.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QRadioButton>
#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    kztest::isolateUserFolders();
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_extractdialog <archive> <empty folder>\n");
        return 2;
    }
    const QString archive = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString target = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    QTemporaryDir program;
    SetProgramFolder(program.path());
    SetMessageHook([](QMessageBox::Icon, const QString &) {});

    ArchiveSession session;
    frmKZip window(session);
    window.Load({});
    window.ViewZip(archive);
    ProgramOptions().overwrite = 1;

    frmUnzip dialog(&window, window.lvZip, session, window.lvZip->SelectedItems());
    dialog.show();
    while (dialog.Cancel->Left() != 3885.0)
        QCoreApplication::processEvents();
    dialog.optAll->setChecked(true);
    dialog.chkDirs->setChecked(true);
    if (dialog.Dir1->SetPath(target) != 0) {
        std::fprintf(stderr, "cannot show %s\n", argv[2]);
        return 2;
    }

    QElapsedTimer timer;
    std::vector<double> entryLines; // when each entry's line appeared
    QObject::connect(dialog.lstStatus, &StatusList::LineAdded, [&](int index) {
        if (dialog.lstStatus->List(index).startsWith(QLatin1String("Extracting ")))
            entryLines.push_back(double(timer.nsecsElapsed()) / 1e9);
    });
    timer.start();
    dialog.OK_Click();
    const double extract = double(timer.nsecsElapsed()) / 1e9;

    const QStringList &lines = dialog.lstStatus->Lines();
    const int entries = window.lvZip->ItemCount();
    const size_t n = entryLines.size();
    const size_t span = std::min<size_t>(1000, n);
    const double first = span ? entryLines[span - 1] - entryLines[0] : 0;
    const double last = span ? entryLines[n - 1] - entryLines[n - span] : 0;
    std::printf("entries %d\nextract %.4f\nfirst1000 %.4f\nlast1000 %.4f\n", entries, extract, first, last);
    const bool done = !lines.isEmpty() && lines.last() == QLatin1String("Done.") && int(n) == entries;
    if (!done)
        std::fprintf(stderr, "the run did not end in Done. (last line: %s)\n",
                     lines.isEmpty() ? "none" : qPrintable(lines.last()));
    return done && entries > 0 ? 0 : 1;
}
