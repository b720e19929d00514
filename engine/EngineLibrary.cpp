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
}

QString EngineLibrary::path() const {
    if (!m_path.isEmpty())
        return m_path;
    return QCoreApplication::applicationDirPath() + "/" + m_defaultFileName;
}

QString EngineLibrary::fileName() const {
    return QFileInfo(path()).fileName();
}

QFunctionPointer EngineLibrary::resolve(const char *symbol) {
    const QString file = path();
    QLibrary &library = LibraryFor(file);
    // Bound once, an engine stays bound: the file is looked for only before its first load. Only the
    // exact file: QLibrary would otherwise go on to other suffixes and the search path.
    if (!library.isLoaded() && (!QFileInfo::exists(file) || !library.load()))
        return nullptr;
    return library.resolve(symbol);
}
