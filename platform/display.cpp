#include "platform/display.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QScreen *screenOrPrimary(const QScreen *screen) {
    return screen ? screen : QGuiApplication::primaryScreen();
}

std::unique_ptr<ScreenDepth> &screenDepth() {
    static std::unique_ptr<ScreenDepth> depth = std::make_unique<SystemScreenDepth>();
    return depth;
}
} // namespace

int SystemScreenDepth::bitsPerPixel(const QScreen *screen) const {
    const QScreen *s = screenOrPrimary(screen);
    return s ? s->depth() : 24;
}

void SetScreenDepth(std::unique_ptr<ScreenDepth> depth) {
    screenDepth() = depth ? std::move(depth) : std::make_unique<SystemScreenDepth>();
}

int DisplayBitsPerPixel(const QScreen *screen) {
    return screenDepth()->bitsPerPixel(screen);
}

int DisplayPlanes(const QScreen *) {
    return 1;
}

double DisplayColours(const QScreen *screen) {
    return DisplayPlanes(screen) * std::pow(2.0, DisplayBitsPerPixel(screen));
}

namespace {

// A folder only this user can enter, as a runtime folder must be.
bool isPrivateFolder(const QString &path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString userName() {
    if (const passwd *pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::getuid());
}

void nameRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QString session = QStringLiteral("/run/user/%1").arg(::getuid());
    QString folder = session;
    if (!isPrivateFolder(folder)) {
        folder = QDir::tempPath() + QStringLiteral("/runtime-") + userName();
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    // A folder that others can enter is left for the toolkit to refuse with its own warning.
    if (isPrivateFolder(folder))
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(folder).constData(), 1);
}

// The accessibility bridge of the toolkit asks for the session bus at start-up; without one, the bus
// library would start a bus daemon (dbus-launch) that stays after the program ends.
void nameSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return;
    // The user's bus socket: a bus listening there is used, and without one the library fails quietly
    // instead of starting a bus.
    const QString socket = runtime + QStringLiteral("/bus");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + socket).constData(),
             1);
}

} // namespace

void PrepareSessionEnvironment() {
    nameRuntimeFolder();
    nameSessionBus();
}
