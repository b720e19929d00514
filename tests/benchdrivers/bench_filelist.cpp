// Moves the real file chooser (offscreen) into one folder and prints:
//   files <count>       the names its file list shows under "All files(*.*)"
//   filelist <seconds>  from the directory list's move to the file list painted with the folder's files
// Usage: bench_filelist <folder>. The user folders lie in a temporary folder.
#include "tests/common/TestEnv.h"

#include "dialogs/FileLists.h"
#include "dialogs/frmDialog.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <cstdio>

namespace {

// Runs what is pending, then paints the widget at once (laying its rows out first).
void settle(QWidget *widget) {
    QCoreApplication::processEvents();
    widget->repaint();
}

} // namespace

int main(int argc, char **argv) {
    kztest::isolateUserFolders();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_filelist <folder>\n");
        return 2;
    }
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QTemporaryDir start;
    QDir::setCurrent(start.path());

    // The chooser as Open shows it over the main window's title and list.
    QWidget window;
    window.setGeometry(0, 0, 640, 480);
    QLabel title(&window);
    title.setGeometry(143, 58, 375, 35);
    QWidget list(&window);
    list.setGeometry(143, 100, 375, 337);
    window.show();
    frmDialog chooser(&window, &title, &list);
    chooser.Combo1->addItem(QStringLiteral("ZIP-Files (*.zip)"));
    chooser.Combo1->addItem(QStringLiteral("All files(*.*)"));
    chooser.Combo1->setCurrentIndex(1);
    chooser.show();
    settle(chooser.File1->viewport());

    QElapsedTimer timer;
    timer.start();
    chooser.Dir1->SetPath(folder);
    settle(chooser.File1->viewport());
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const int files = chooser.File1->ListCount();
    std::printf("files %d\nfilelist %.4f\n", files, seconds);
    return files > 0 ? 0 : 1;
}
