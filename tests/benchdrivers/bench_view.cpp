// Lists one archive into the real main window and prints, one per line:
//   view <seconds>      from the ViewZip call to the filled list painted
//   sort <seconds>      the median time of one change of the sort column, repaint included
//   memory <KiB>        resident memory growth per listed entry over the empty window
//   peak <KiB>          the highest resident memory while listing, over the empty window, per entry
// Usage: bench_view <archive>. Runs on the offscreen platform with the user folders in a temporary folder.
#include "tests/common/TestEnv.h"

#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "mainwindow/modKZip.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "skin/SkinWidgets.h"
#include "support/modTools.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QLabel>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

double residentKiB() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// Counts the paints of the list's views.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
PaintCounter paintCounter;

// Runs the event loop until the current view has laid out its rows and painted them.
void settle(ZipListView *list) {
    QWidget *viewport = list->CurrentView()->viewport();
    viewport->installEventFilter(&paintCounter);
    const int before = paintCounter.paints;
    QCoreApplication::processEvents();
    while (paintCounter.paints == before) {
        viewport->update();
        QCoreApplication::processEvents();
    }
    viewport->removeEventFilter(&paintCounter);
}

// The resident high-water mark in KiB; restartPeak makes it the present resident size again.
double peakKiB() {
    FILE *f = std::fopen("/proc/self/status", "r");
    double peak = 0;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %lf", &peak) == 1)
            break;
    if (f)
        std::fclose(f);
    return peak;
}
void restartPeak() {
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char **argv) {
    kztest::isolateUserFolders();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_view <archive>\n");
        return 2;
    }
    const QString archive = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QTemporaryDir program;
    SetProgramFolder(program.path());

    // The real main window, started as the program starts it (no archive on the command line).
    SetMessageHook([](QMessageBox::Icon, const QString &) {});
    ArchiveSession session;
    frmKZip window(session);
    window.Load({});
    // As start-up does for an archive named on the command line, before it lists it.
    for (QWidget *w : {static_cast<QWidget *>(window.lblFilename), static_cast<QWidget *>(window.pbAdd),
                       static_cast<QWidget *>(window.pbExtract), static_cast<QWidget *>(window.lvZip)})
        w->show();
    ZipListView *lvZip = window.lvZip;
    settle(lvZip);
    const double before = residentKiB();
    restartPeak();

    QElapsedTimer timer;
    timer.start();
    window.ViewZip(archive);
    settle(lvZip);
    const double view = double(timer.nsecsElapsed()) / 1e9;
    const int entries = lvZip->ItemCount();
    const double memory = (residentKiB() - before) / std::max(entries, 1);
    const double peak = (peakKiB() - before) / std::max(entries, 1);

    std::vector<double> sorts;
    for (int key : {5, 6, 4, 3, 0, 5, 6, 4, 3, 0}) {
        timer.restart();
        lvZip->SetSortKey(key);
        settle(lvZip);
        sorts.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(sorts.begin(), sorts.end());
    std::printf("entries %d\nview %.4f\nsort %.4f\nmemory %.3f\npeak %.3f\n", entries, view,
                sorts[sorts.size() / 2], memory, peak);
    return entries > 0 ? 0 : 1;
}
