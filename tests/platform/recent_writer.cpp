// kz_recent_writer PREFIX COUNT: adds COUNT files PREFIX-0.zip .. to the recent-files list, each in
// a call of its own, and prints the path of every add that reported success.
#include "platform/shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    for (int i = 0; i < args[2].toInt(); ++i) {
        const QString path = QDir::home().filePath(QStringLiteral("%1-%2.zip").arg(args[1]).arg(i));
        if (shell::AddToRecentDocs(path))
            std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
