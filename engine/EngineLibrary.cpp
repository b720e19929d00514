#include "engine/EngineLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <map>
#include <memory>

namespace {

// One QLibrary per file for the whole run: destroying a loaded QLibrary unmaps the file even while
// others still use it, and an engine is never unloaded while the program runs.
QLibrary &LibraryFor(const QString &file) {
    static std::map<QString, std::unique_ptr<QLibrary>> libraries;
    std::unique_ptr<QLibrary> &library = libraries[file];
    if (!library)
        library = std::make_unique<QLibrary>(file);
    return *library;
}

} // namespace

EngineLibrary::EngineLibrary(const QString &fileName) : m_defaultFileName(fileName) {}

void EngineLibrary::setPath(const QString &path) {
    m_path = path;
    m_bound.clear();
}

QString EngineLibrary::path() const {
    if (!m_path.isEmpty())
        return m_path;
    return QCoreApplication::applicationDirPath() + "/" + m_defaultFileName;
}

QString EngineLibrary::fileName() const {
    return QFileInfo(path()).fileName();
}

// Bridges resolve their functions on every call, and a program may call an engine once per entry of
// a large archive: looking the symbol up again would cost more than a small call does.
QFunctionPointer EngineLibrary::resolve(const char *symbol) {
    for (const auto &[name, function] : m_bound)
        if (name == symbol)
            return function;
    const QFunctionPointer function = load(symbol);
    if (function)
        m_bound.emplace_back(symbol, function);
    return function;
}

QFunctionPointer EngineLibrary::load(const char *symbol) {
    const QString file = path();
    QLibrary &library = LibraryFor(file);
    // Bound once, an engine stays bound: the file is looked for only before its first load. Only the
    // exact file: QLibrary would otherwise go on to other suffixes and the search path.
    if (!library.isLoaded() && (!QFileInfo::exists(file) || !library.load()))
        return nullptr;
    return library.resolve(symbol);
}
