// Times the settings store on generated store files and prints, one per line (median seconds):
//   read-1m <s>     one GetRegistryString of a value in the last section of a 1 MiB store
//   read-15m <s>    the same in a 15 MiB store
//   write-15m <s>   one value set in the 15 MiB store (the file replaced, synced)
//   deep-write <s>  one value set in a 2 kB store that holds a key 1,000 levels deep
// Usage: bench_store <folder for the 15 MiB store copy the peer reads>. The user folders are isolated.
#include "tests/common/TestEnv.h"

#include "platform/registry.h"
#include "support/modTools.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 7;

void put(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::exit(1);
}

// A store of about that many bytes: many keys of two values each; the last key is "K<n>".
QByteArray storeOf(qsizetype bytes, int *lastKey) {
    QByteArray out = "REGEDIT4\n";
    int i = 0;
    while (out.size() < bytes)
        out += "\n[HKEY_CURRENT_USER\\Software\\Bench\\K" + QByteArray::number(i++) +
               "]\n\"a\"=\"some text value here\"\n\"b\"=dword:00000001\n";
    *lastKey = i - 1;
    return out;
}

double median(const std::function<void()> &run) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times.push_back(double(t.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double readTime(qsizetype bytes, const QString &copy) {
    int last = 0;
    const QByteArray store = storeOf(bytes, &last);
    put(kzreg::StoreFilePath(HKEY_CURRENT_USER), store);
    if (!copy.isEmpty())
        put(copy, store);
    const QString key = QStringLiteral("Software\\Bench\\K%1").arg(last);
    return median([&] {
        if (GetRegistryString(HKEY_CURRENT_USER, key, "a").isEmpty())
            std::exit(1);
    });
}

// Each run stores a new text, so every run replaces the file.
double writeTime(const QString &keyPath) {
    int n = 0;
    return median([&] {
        if (SetRegistryValue(HKEY_CURRENT_USER, keyPath, "w", QString::number(n++), REG_SZ) != 0)
            std::exit(1);
    });
}

} // namespace

int main(int argc, char **argv) {
    kztest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    const QString copy = argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/store-15m.reg" : QString();
    std::printf("read-1m %.6f\n", readTime(1 << 20, {}));
    std::printf("read-15m %.6f\n", readTime(15 << 20, copy));
    std::printf("write-15m %.6f\n", writeTime("Software\\Bench\\K0"));
    QStringList parts;
    for (int i = 0; i < 1000; ++i)
        parts << QStringLiteral("k");
    put(kzreg::StoreFilePath(HKEY_CURRENT_USER),
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + parts.join(u'\\').toUtf8() + "]\n\"v\"=\"1\"\n");
    std::printf("deep-write %.6f\n", writeTime("Software\\App"));
    return 0;
}
