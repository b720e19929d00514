// KAZMO-Zip: the main window is the start-up object; its start-up sequence runs before the event loop.
#include "mainwindow/BatchModes.h"
#include "mainwindow/frmKZip.h"
#include "platform/desktopmenus.h"
#include "platform/display.h"
#include "session/ArchiveSession.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

int main(int argc, char **argv) {
    // Takes back what "Link KAZMO-Zip with *.zip-Files" wrote, without a window.
    if (argc == 2 && qstrcmp(argv[1], "--unlink") == 0)
        return desktopmenus::UnlinkCommand(argc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<int> status = AnswerWithoutWindow(arguments))
        return *status;
    PrepareSessionEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KAZMO-Zip"));
    QApplication::setOrganizationName(QStringLiteral("ORVELsoft"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    QApplication::setFont(font);

    const CommandLine line = RunCommandLine(QApplication::arguments().mid(1));
    if (line.exitStatus)
        return *line.exitStatus;

    ArchiveSession session;
    frmKZip window(session);
    QApplication::setWindowIcon(window.windowIcon());
    if (!window.Load(line.windowArguments))
        return 0;
    return app.exec();
}
