// Binds an engine library by name at its first use, from beside the executable unless told otherwise.
#pragma once

#include <QLibrary>
#include <QString>
#include <string>
#include <utility>
#include <vector>

class EngineLibrary {
public:
    // fileName is the library's file name beside the executable, e.g. "libunzip32.so".
    explicit EngineLibrary(const QString &fileName);

    // Another library file (tests); empty restores the default. The next resolve binds that file.
    void setPath(const QString &path);
    QString path() const;
    // The file name shown in messages.
    QString fileName() const;

    // The named function, loading the library first; null when the library or the function is
    // missing. A missing library is tried again on the next call; a loaded one stays loaded, and a
    // function found stays bound until the path changes.
    QFunctionPointer resolve(const char *symbol);

private:
    QFunctionPointer load(const char *symbol);
    QString m_defaultFileName;
    QString m_path;
    std::vector<std::pair<std::string, QFunctionPointer>> m_bound;
};

// Resolves a function of the engine's C interface with its own type; null when missing.
template <typename Function> Function *ResolveEngineFunction(EngineLibrary &library, const char *symbol) {
    return reinterpret_cast<Function *>(library.resolve(symbol));
}
