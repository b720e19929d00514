// Test start-up: every test program runs with HOME, the XDG folders and TMPDIR in a fresh temporary
// folder, and with the offscreen Qt platform, so no test touches the real user's files or screen.
#pragma once

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

namespace kztest {

// Points the per-user folders at a fresh temporary folder; returns it. Call before any Qt object exists.
inline QString isolateUserFolders() {
    // Made under the system temporary folder before TMPDIR is moved into it; removed at exit.
    static QTemporaryDir home(QDir::tempPath() + "/kazmo-test-XXXXXX");
    const QString root = home.path();
    for (const char *sub : {"home", "config", "data", "cache", "tmp", "runtime"})
        QDir(root).mkpath(sub);
    setenv("HOME", qPrintable(root + "/home"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(root + "/config"), 1);
    setenv("XDG_DATA_HOME", qPrintable(root + "/data"), 1);
    setenv("XDG_CACHE_HOME", qPrintable(root + "/cache"), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(root + "/runtime"), 1);
    QFile::setPermissions(root + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("TMPDIR", qPrintable(root + "/tmp"), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return root;
}

} // namespace kztest

// Like QTEST_MAIN, with the user folders isolated first.
#define KZ_TEST_MAIN(TestObject)                                                                             \
    int main(int argc, char **argv) {                                                                        \
        kztest::isolateUserFolders();                                                                        \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
