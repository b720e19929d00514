// Adds every file of a folder to a new archive through the real add-files dialog (offscreen): the files
// are collected as the user collects them, then OK runs until "Done.". Prints, one per line:
//   files <n>          the files added
//   dialog <seconds>   from the OK click until "Done."
//   engine <seconds>   the part of it spent inside RunZip (the engine, its print hook's yields included)
//   bridge <seconds>   the same adds as a plain loop of RunZip calls, without the dialog (0 when
//                      KZ_BENCH_NO_BARE is set: the busy-disk figure needs the dialog's time only)
// Usage: bench_adddialog <folder> <archive>. The archive and <archive>.bare are replaced.
#include "tests/common/TestEnv.h"

#include "dialogs/FileLists.h"
#include "dialogs/frmZip.h"
#include "engine/ZipBridge.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/modTools.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <cstdio>

namespace {

double seconds(qint64 ns) {
    return double(ns) / 1e9;
}

// Runs the event loop until the dialog's Cancel picture has slid in.
void waitForSlideIn(frmZip &dialog) {
    while (dialog.Cancel->Left() > 3805)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void collectEveryFile(frmZip &dialog) {
    FileList *files = dialog.File1;
    for (int i = 0; i < files->ListCount(); ++i) {
        files->setCurrentIndex(files->model()->index(i, 0));
        dialog.cmdAddClick();
    }
}

qint64 bareLoop(const QString &folder, const QString &archive) {
    QFile::remove(archive);
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    QElapsedTimer timer;
    timer.start();
    for (const QString &name : names) {
        TextRecord record;
        record[0] = folder + "/" + name;
        ZipMessageBuffer().clear();
        RunZip(1, archive, record, 1, 0, 0, 0, QStringLiteral("/"));
    }
    return timer.nsecsElapsed();
}

} // namespace

int main(int argc, char **argv) {
    kztest::isolateUserFolders();
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_adddialog <folder> <archive>\n");
        return 2;
    }
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString archive = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    QTemporaryDir program;
    SetProgramFolder(program.path());
    SetMessageHook([](QMessageBox::Icon, const QString &) {});
    QFile::remove(archive);

    // The time inside the engine: the session adds every file through this runner.
    qint64 inEngine = 0;
    ArchiveSession session([&](int32_t count, const QString &path, TextRecord &names, int16_t junk,
                               int16_t recurse, int16_t update, int16_t freshen, const QString &root) {
        QElapsedTimer engine;
        engine.start();
        const int result = RunZip(count, path, names, junk, recurse, update, freshen, root);
        inEngine += engine.nsecsElapsed();
        return result;
    });
    session.SetPath(archive);

    // The main window's part: the list the dialog lies over.
    QWidget window;
    window.setGeometry(0, 0, 1024, 768);
    auto *list = new QWidget(&window);
    list->setGeometry(143, 100, 759, 611);
    window.show();

    QDir::setCurrent(folder);
    frmZip dialog(&window, list, session);
    dialog.show();
    waitForSlideIn(dialog);
    collectEveryFile(dialog);

    QElapsedTimer timer;
    timer.start();
    qint64 untilDone = 0;
    // "Done." is the last line of a finished run; the pictures' slides after it are not part of the run.
    QObject::connect(dialog.lstStatus, &StatusList::LineAdded, &dialog, [&](int index) {
        if (dialog.lstStatus->List(index) == QLatin1String("Done."))
            untilDone = timer.nsecsElapsed();
    });
    dialog.OKClick();
    const int added = dialog.lstFiles->count();
    const bool done = dialog.State() == frmZip::Stage::Finished;
    dialog.CloseDialog();

    const qint64 bare =
        qEnvironmentVariableIsSet("KZ_BENCH_NO_BARE") ? 0 : bareLoop(folder, archive + ".bare");
    QFile::remove(archive + ".bare");
    std::printf("files %d\ndialog %.4f\nengine %.4f\nbridge %.4f\n", added, seconds(untilDone),
                seconds(inEngine), seconds(bare));
    return done && untilDone > 0 ? 0 : 1;
}
