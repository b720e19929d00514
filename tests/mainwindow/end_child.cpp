// Runs the start-up and the End command with the real ending of the process, for test_startup_end.
// Arguments: the program folder and "end" (End after start-up) or "lowcolour" (a 16-colour screen).
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "platform/display.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/modTools.h"
#include "tests/common/PlatformFakes.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    const QByteArray mode = argv[2];
    SetMessageHook([](QMessageBox::Icon, const QString &text) {
        std::printf("message: %s\n", qPrintable(text));
        std::fflush(stdout);
    });
    if (mode == "lowcolour")
        kztest::UseScreenDepth(4);
    ArchiveSession windowSession;
    frmKZip window(windowSession);
    if (window.Load({})) {
        window.lvZip->SetView(ZipListView::lvwReport);
        window.lvZip->SetSortKey(5);
        window.End();
    }
    // Reached only when the process did not end.
    std::printf("after End\n");
    return 3;
}
