// kz_registry_writer PREFIX COUNT: stores COUNT values PREFIX-0 .. below one key, each in a write of
// its own, so two of these running at once race on every write.
#include "platform/registry.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const QString prefix = args[1];
    const int count = args[2].toInt();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        RegKey key = 0;
        if (kzreg::CreateKey(HKEY_CURRENT_USER, QStringLiteral("Software\\Race"), 0x3F, &key) !=
            ERROR_SUCCESS) {
            ++failures;
            continue;
        }
        const QByteArray data = QStringLiteral("%1 %2").arg(prefix).arg(i).toUtf8() + '\0';
        if (kzreg::SetValue(key, QStringLiteral("%1-%2").arg(prefix).arg(i), REG_SZ, data) != ERROR_SUCCESS)
            ++failures;
        kzreg::CloseKey(key);
    }
    return failures == 0 ? 0 : 1;
}
