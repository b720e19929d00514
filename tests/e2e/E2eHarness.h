// What the end-to-end tests share: a virtual X server, the real program started from a folder of its
// own, and the X tools that look at the screen and act as the user. Every wait is on a condition (a
// window mapped, a pixel drawn, a file written, the program ended) with a generous bound, so a busy
// machine makes a test slower, never red.
#pragma once

#include "support/Twips.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kze2e {

// The longest any single wait may take before the test gives up (a stuck program, not a slow one).
constexpr int kPatience = 180000;

// Polls the condition until it holds or the bound has passed; returns whether it held.
template <class Condition> bool waitFor(Condition condition, int ms = kPatience) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return condition();
        QTest::qWait(50);
    }
    return true;
}

// Runs an X tool against the display and returns what it printed, trimmed.
inline QString run(const QString &program, const QStringList &arguments, const QString &display,
                   int ms = kPatience) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    return QString::fromLocal8Bit(kztest::runTool(program, arguments, {}, env, ms).output).trimmed();
}

inline bool toolsPresent() {
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

// Why an end-to-end run cannot run here (empty when it can): the X tools, and zip when the run makes
// its archives with it. The settings of an earlier run are removed, so every run starts from none.
inline QString runUnavailable(bool needsZip) {
    if (!toolsPresent())
        return QStringLiteral("Xvfb, xdotool or import is not installed");
    if (needsZip && QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        return QStringLiteral("zip is not installed");
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/ORVELsoft/registry"))
        .removeRecursively();
    return {};
}

// One virtual screen and at most one running program on it.
class Session {
public:
    ~Session() { stop(); }

    QString display;
    std::unique_ptr<QTemporaryDir> programDir; // the program's folder: engines, probe file, sounds
    QProcess program;
    QString window; // X id of the main window once it is mapped
    // Set before startProgram: variables taken out of the program's environment, and whether its
    // standard error is kept for errorOutput() instead of passed through.
    QStringList removedVariables;
    bool captureErrors = false;

    // A screen such as "640x480"; the server picks a free display number and prints it once it is ready.
    bool startServer(const QString &geometry) {
        xserver.start("Xvfb", {"-displayfd", "1", "-screen", "0", geometry + "x24", "-nolisten", "tcp"});
        QByteArray number;
        waitFor([&] {
            number += xserver.readAllStandardOutput();
            return number.endsWith('\n') || xserver.state() == QProcess::NotRunning;
        });
        if (number.trimmed().isEmpty())
            return false;
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }

    // Copies the program and its engines into a fresh folder, starts it there with the arguments and
    // waits until its main window is mapped. Extra variables go into the program's environment.
    bool startProgram(const QString &executable, const QStringList &arguments = {},
                      const QProcessEnvironment &extra = {}) {
        programDir = std::make_unique<QTemporaryDir>();
        errors.clear();
        const QString folder = QFileInfo(executable).absolutePath();
        QFile::copy(executable, programDir->filePath("kazmo-zip"));
        for (const char *engine : {"libunzip32.so", "libzip32.so"})
            QFile::copy(folder + "/" + engine, programDir->filePath(engine));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        for (const QString &key : removedVariables)
            env.remove(key);
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(captureErrors ? QProcess::SeparateChannels
                                                    : QProcess::ForwardedErrorChannel);
        program.start(programDir->filePath("kazmo-zip"), arguments);
        window = waitForWindow("^KAZMO-Zip$|- KAZMO-Zip$");
        return !window.isEmpty();
    }

    // The first visible window whose name matches the pattern, waited for with xdotool's --sync (which
    // watches for the window instead of polling the screen); empty when the program ended first.
    QString waitForWindow(const QString &namePattern) {
        QString found;
        waitFor([&] {
            found = run("xdotool", {"search", "--onlyvisible", "--name", namePattern}, display, 5000)
                        .section('\n', 0, 0);
            return !found.isEmpty() || program.state() == QProcess::NotRunning;
        });
        return found;
    }

    // What the program wrote to its standard error so far (with captureErrors set).
    QString errorOutput() {
        errors += QString::fromLocal8Bit(program.readAllStandardError());
        return errors;
    }

    // The name of the main window (its caption names the listed archive).
    QString windowName() { return run("xdotool", {"getwindowname", window}, display); }

    QImage screenshot() {
        const QString file = programDir->filePath("shot.png");
        QFile::remove(file);
        run("import", {"-window", "root", file}, display);
        return QImage(file);
    }

    // Saves the screen as a PNG file (for the README picture or for looking at a failure).
    bool saveScreenshot(const QString &file) {
        run("import", {"-window", "root", file}, display);
        return QFile::exists(file);
    }

    bool pixelBecomes(QPoint at, QColor colour) {
        return waitFor([&] { return screenshot().pixelColor(at) == colour; });
    }

    // The user's hands.
    void moveTo(QPoint at) {
        run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())}, display);
    }
    void clickAt(QPoint at, int button = 1) {
        run("xdotool",
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)},
            display);
    }
    void doubleClickAt(QPoint at) {
        run("xdotool",
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat", "2", "1"},
            display);
    }
    void key(const QString &keys) { run("xdotool", {"key", "--clearmodifiers", keys}, display); }
    void type(const QString &text) { run("xdotool", {"type", "--delay", "20", text}, display); }

    // Waits until the program has ended by itself.
    bool waitForExit() {
        return waitFor([&] { return program.state() == QProcess::NotRunning; });
    }

    void stop() {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        if (xserver.state() != QProcess::NotRunning) {
            xserver.terminate();
            if (!xserver.waitForFinished(10000))
                xserver.kill();
        }
    }

private:
    QProcess xserver;
    QString errors;
};

// The first point, row by row, where the list shows something other than its background: the first
// entry's icon in the large-icon view.
inline QPoint firstDrawnPoint(const QImage &shot, const QRect &list) {
    const QRect inside = list.adjusted(4, 4, -4, -4);
    const QColor background = shot.pixelColor(inside.bottomRight());
    for (int y = inside.top(); y < inside.bottom(); ++y)
        for (int x = inside.left(); x < inside.right(); ++x)
            if (shot.pixelColor(x, y) != background)
                return QPoint(x, y);
    return QPoint();
}

// Clicks the button (Open or New) at the point and waits until the program's file chooser is up with
// its OK picture slid in.
inline bool chooserOpened(Session &x, QPoint button) {
    x.clickAt(button);
    const QString chooser = x.waitForWindow(QStringLiteral("file chooser$"));
    if (chooser.isEmpty())
        return false;
    const QString geometry = run("xdotool", {"getwindowgeometry", chooser}, x.display);
    const auto at = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(geometry);
    if (!at.hasMatch())
        return false;
    // A point in the OK picture's blue, right of its caption, where it stops after sliding in.
    const QPoint onOk(at.captured(1).toInt() + TwipsToPixels(1040) + 105,
                      at.captured(2).toInt() + TwipsToPixels(3480) + 16);
    return x.pixelBecomes(onOk, QColor(0x00A5F7));
}

// The processes whose environment holds the variable with that value: a program started with a
// variable of its own can be checked for anything it left running.
inline QList<qint64> processesWithVariable(const QString &name, const QString &value) {
    QList<qint64> found;
    const QByteArray wanted = (name + "=" + value).toLocal8Bit();
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted))
            found << pid;
    }
    return found;
}

} // namespace kze2e
