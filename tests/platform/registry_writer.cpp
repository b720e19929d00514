// kz_registry_writer PREFIX COUNT [SHARED]: stores COUNT values PREFIX-0 .. below one key, each in a
// write of its own, so two of these running at once race on every write. With SHARED it also sets
// the value of that name each time, to a text whose length keeps changing.
#include "platform/registry.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

bool store(const QString &name, const QString &text) {
    RegKey key = 0;
    if (kzreg::CreateKey(HKEY_CURRENT_USER, QStringLiteral("Software\\Race"), 0x3F, &key) != ERROR_SUCCESS)
        return false;
    const bool stored = kzreg::SetValue(key, name, REG_SZ, text.toUtf8() + '\0') == ERROR_SUCCESS;
    kzreg::CloseKey(key);
    return stored;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4)
        return 2;
    const QString prefix = args[1];
    const int count = args[2].toInt();
    const QString shared = args.value(3);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        if (!store(QStringLiteral("%1-%2").arg(prefix).arg(i), QStringLiteral("%1 %2").arg(prefix).arg(i)))
            ++failures;
        if (!shared.isEmpty() &&
            !store(shared, QStringLiteral("%1 %2 %3").arg(prefix).arg(i).arg(QString(i % 13, u'x'))))
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
