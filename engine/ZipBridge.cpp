#include "engine/ZipBridge.h"

#include "engine/EngineLibrary.h"
#include "engine/NameEncodings.h"
#include "platform/zip32/zip32.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr int kOptionFlags = 27;

// The options record in program form: flags by position (1..27), the level, and two texts.
struct ZipOptionsRecord {
    int flags[kOptionFlags] = {};
    char level = 0;
    QString date;
    QString rootDir;
    QString nameEncoding; // the archive's, so a replaced entry is the one listed under the name
};

struct ZipState {
    ZIPUSERFUNCTIONS hooks{};
    ZPPROGRESS progress{};
    ZipHeartbeatListener heartbeatListener;
    ZipOptionsRecord options;
    QString messages;
    EngineLibrary library{QStringLiteral("libzip32.so")};
};

ZipState &State() {
    static ZipState state;
    return state;
}

// ZPOPT holds its 27 flags as consecutive ints from its start.
static_assert(offsetof(ZPOPT, fJunkDir) == 12 * sizeof(int) &&
                  offsetof(ZPOPT, fDeleteEntries) == 17 * sizeof(int) &&
                  offsetof(ZPOPT, fFreshen) == 19 * sizeof(int) &&
                  offsetof(ZPOPT, fLevel) == kOptionFlags * sizeof(int),
              "the option flags are consecutive ints");

int *Flags(ZPOPT &options) {
    return &options.fFlag1;
}

void FillOptions(ZipOptionsRecord &o, int16_t junkDirs, int16_t recurse, int16_t update, int16_t freshen,
                 const QString &rootDir) {
    o = ZipOptionsRecord();
    o.flags[13 - 1] = EngineFlag(junkDirs);
    o.flags[14 - 1] = EngineFlag(recurse);
    o.flags[19 - 1] = EngineFlag(update);
    o.flags[20 - 1] = EngineFlag(freshen);
    o.rootDir = rootDir;
}

int SetOptions(decltype(ZpSetOptions) *setOptions, ZipOptionsRecord &o) {
    EngineText date(o.date);
    EngineText rootDir(o.rootDir);
    EngineText nameEncoding(o.nameEncoding);
    ZPOPT options{};
    std::memcpy(Flags(options), o.flags, sizeof o.flags);
    options.fLevel = o.level;
    options.Date = date.data();
    options.szRootDir = rootDir.data();
    options.szNameEncoding = nameEncoding.data();

    const int result = setOptions(&options);

    std::memcpy(o.flags, Flags(options), sizeof o.flags);
    o.level = options.fLevel;
    o.date = date.toQString();
    o.rootDir = rootDir.toQString();
    return result;
}

int Archive(decltype(ZpArchive) *archive, int argumentCount, const QString &archivePath, TextRecord &names) {
    EngineText zipName(archivePath);
    EngineTextRecord engineNames(names);
    const int result = archive(ZCL{argumentCount, zipName.data(), engineNames.data()});
    engineNames.copyBack(names);
    return result;
}

} // namespace

QString &ZipMessageBuffer() {
    return State().messages;
}

namespace {

// The engine's three calls, or none when the library is missing.
struct ZipCalls {
    decltype(ZpInit) *init = nullptr;
    decltype(ZpSetOptions) *setOptions = nullptr;
    decltype(ZpArchive) *archive = nullptr;
};

// Binds the engine and registers the hooks; without the engine nothing was added or deleted, which
// must not read as success, so the caller returns kZipEngineMissing.
std::optional<ZipCalls> PrepareZipCall(ZipState &s) {
    ZipCalls calls{ResolveEngineFunction<decltype(ZpInit)>(s.library, "ZpInit"),
                   ResolveEngineFunction<decltype(ZpSetOptions)>(s.library, "ZpSetOptions"),
                   ResolveEngineFunction<decltype(ZpArchive)>(s.library, "ZpArchive")};
    if (!calls.init || !calls.setOptions || !calls.archive) {
        s.messages += QStringLiteral("The zip engine %1 could not be loaded.\n").arg(s.library.fileName());
        return std::nullopt;
    }
    s.progress = ZPPROGRESS{};
    s.hooks = ZIPUSERFUNCTIONS{ZipPrintCallback, ZipPasswordCallback, ZipCommentCallback, &s.progress};
    calls.init(&s.hooks);
    return calls;
}

} // namespace

int RunZip(int32_t argumentCount, const QString &archivePath, TextRecord &names, int16_t junkDirs,
           int16_t recurse, int16_t update, int16_t freshen, const QString &rootDir) {
    ZipState &s = State();
    const std::optional<ZipCalls> calls = PrepareZipCall(s);
    if (!calls)
        return kZipEngineMissing;
    FillOptions(s.options, junkDirs, recurse, update, freshen, rootDir);
    s.options.nameEncoding = ArchiveNameEncoding(archivePath);
    SetOptions(calls->setOptions, s.options);
    return Archive(calls->archive, ClampSlotCount(argumentCount), archivePath, names);
}

int RunZipDelete(const QString &archivePath, const QStringList &storedNames) {
    ZipState &s = State();
    const std::optional<ZipCalls> calls = PrepareZipCall(s);
    if (!calls)
        return kZipEngineMissing;
    FillOptions(s.options, 0, 0, 0, 0, QString());
    s.options.flags[18 - 1] = 1;
    // Names are matched as the list shows them, in the archive's names encoding.
    s.options.nameEncoding = ArchiveNameEncoding(archivePath);
    SetOptions(calls->setOptions, s.options);
    // One call for every name, however many: a record of 100 slots would split one delete in several.
    std::vector<EngineText> texts;
    texts.reserve(size_t(storedNames.size()));
    std::vector<char *> pointers;
    for (const QString &name : storedNames)
        pointers.push_back(texts.emplace_back(name).data());
    pointers.push_back(nullptr);
    EngineText zipName(archivePath);
    return calls->archive(ZCL{int(storedNames.size()), zipName.data(), pointers.data()});
}

// The hooks are registered first, so that the run's own messages reach the buffer.
int BeginZipRun(const QString &archivePath) {
    ZipState &s = State();
    auto *init = ResolveEngineFunction<decltype(ZpInit)>(s.library, "ZpInit");
    auto *begin = ResolveEngineFunction<decltype(ZpBeginRun)>(s.library, "ZpBeginRun");
    if (!init || !begin)
        return 0;
    s.hooks = ZIPUSERFUNCTIONS{ZipPrintCallback, ZipPasswordCallback, ZipCommentCallback, &s.progress};
    init(&s.hooks);
    EngineText zipName(archivePath);
    return begin(zipName.data());
}

int EndZipRun() {
    auto *end = ResolveEngineFunction<decltype(ZpEndRun)>(State().library, "ZpEndRun");
    return end ? end() : 0;
}

void SetZipLibraryPath(const QString &path) {
    State().library.setPath(path);
}
QString ZipLibraryPath() {
    return State().library.path();
}

void SetZipHeartbeatListener(ZipHeartbeatListener listener) {
    State().heartbeatListener = std::move(listener);
}

int ZipPrintCallback(char *text, unsigned long n) {
    if (text)
        State().messages += QString::fromLocal8Bit(text, qsizetype(strnlen(text, n)));
    if (n == 0) {
        const ZPPROGRESS &p = State().progress;
        return ZipHeartbeat(p.name != nullptr ? QString::fromLocal8Bit(p.name) : QString(), p.bytesRead,
                            p.size)
                   ? 1
                   : 0;
    }
    // A click on the add-files dialog's Cancel is seen here, while the engine works.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    return 0;
}

bool ZipHeartbeat(const QString &name, uint64_t bytesRead, uint64_t size) {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    // A copy: the listener may replace itself while it runs.
    const ZipHeartbeatListener listener = State().heartbeatListener;
    return listener && listener(name, bytesRead, size);
}

int ZipPasswordCallback(char *, int, const char *, const char *) {
    return 1;
}

char *ZipCommentCallback(char *buf) {
    return buf;
}
