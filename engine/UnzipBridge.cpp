#include "engine/UnzipBridge.h"

#include "engine/EngineLibrary.h"
#include "engine/ListEntryCallback.h"
#include "engine/NameEncodings.h"
#include "platform/unzip32/unzip32.h"

#include <algorithm>
#include <cstring>

namespace {

// The request record in program form: the flags as the engine takes them (its two text pointers stay
// null here), the texts as program text until a call converts them.
struct DclRecord {
    DCL flags{};
    QString lpszZipFN;
    QString lpszExtractDir;
};

// The version record in program form; the three texts have fixed lengths.
struct UzpVerRecord {
    unsigned structlen = 0;
    unsigned flag = 0;
    QString betalevel;
    QString date;
    QString zlib_version;
    UzpVer2Number unzip{}, zipinfo{}, os2dll{}, windll{};
};

struct UnzipState {
    TextRecord names;
    TextRecord exclusions;
    DclRecord request;
    USERFUNCTIONS hooks{};
    UZPVER version{};
    QString messages;
    QString listing;
    QString terminator;
    ReplacePrompt prompt;
    PasswordSource passwords;
    EngineLibrary library{QStringLiteral("libunzip32.so")};
};

UnzipState &State() {
    static UnzipState state;
    return state;
}

// A fixed-length text as exactly size bytes: cut or padded with zero bytes.
template <size_t Size> void ToFixedText(const QString &text, char (&out)[Size]) {
    const QByteArray bytes = text.toLocal8Bit();
    std::memset(out, 0, Size);
    std::memcpy(out, bytes.constData(), std::min<size_t>(Size, size_t(bytes.size())));
}

// A text of size - 1 blanks and one zero character, as the version record asks for.
QString BlankText(int size) {
    return QString(size - 1, QLatin1Char(' ')) + QChar(0);
}

void FillRequest(DclRecord &r, const QString &archivePath, const QString &extractDir,
                 int16_t promptToOverwrite, int16_t overwrite, int16_t listOnly, int16_t honourDirs) {
    r = DclRecord();
    r.flags.PromptToOverwrite = EngineFlag(promptToOverwrite);
    r.flags.nvflag = EngineFlag(listOnly);
    r.flags.ndflag = EngineFlag(honourDirs);
    r.flags.noflag = EngineFlag(overwrite);
    r.lpszZipFN = archivePath;
    r.lpszExtractDir = extractDir;
}

void FillHooks(USERFUNCTIONS &hooks) {
    // The totals at the end keep what the engine last wrote.
    hooks.print = UnzipPrintCallback;
    hooks.sound = nullptr;
    hooks.replace = UnzipReplaceCallback;
    hooks.password = UnzipPasswordCallback;
    hooks.SendApplicationMessage = ListEntryCallback;
}

void FillVersion(UzpVerRecord &v) {
    v = UzpVerRecord();
    v.structlen = sizeof(UZPVER);
    v.betalevel = BlankText(sizeof(UZPVER::betalevel));
    v.date = BlankText(sizeof(UZPVER::date));
    v.zlib_version = BlankText(sizeof(UZPVER::zlib_version));
}

UZPVER ToEngine(const UzpVerRecord &v) {
    UZPVER out{};
    out.structlen = v.structlen;
    out.flag = v.flag;
    ToFixedText(v.betalevel, out.betalevel);
    ToFixedText(v.date, out.date);
    ToFixedText(v.zlib_version, out.zlib_version);
    out.unzip = v.unzip;
    out.zipinfo = v.zipinfo;
    out.os2dll = v.os2dll;
    out.windll = v.windll;
    return out;
}

// The blank record in the engine's form, the same for every request, so it is made once.
const UZPVER &BlankEngineVersion() {
    static const UZPVER blank = [] {
        UzpVerRecord v;
        FillVersion(v);
        return ToEngine(v);
    }();
    return blank;
}

// Asks the engine for its version with a blank record before every request; the reply is kept as the
// engine wrote it and not used.
void ExchangeVersion(decltype(UzpVersion2) *uzpVersion2, UZPVER &version) {
    version = BlankEngineVersion();
    uzpVersion2(&version);
}

int CallUnzip(decltype(windll_unzip) *unzip, UnzipState &s, int includeCount, int excludeCount) {
    EngineText zipName(s.request.lpszZipFN);
    EngineText extractDir(s.request.lpszExtractDir);
    DCL request = s.request.flags;
    request.lpszZipFN = zipName.data();
    request.lpszExtractDir = extractDir.data();
    EngineTextRecord names(s.names);
    EngineTextRecord exclusions(s.exclusions);

    const int result = unzip(includeCount, names.data(), excludeCount, exclusions.data(), &request, &s.hooks);

    s.request.flags = request;
    s.request.flags.lpszZipFN = nullptr;
    s.request.flags.lpszExtractDir = nullptr;
    s.request.lpszZipFN = zipName.toQString();
    s.request.lpszExtractDir = extractDir.toQString();
    names.copyBack(s.names);
    exclusions.copyBack(s.exclusions);
    return result;
}

// The archive's names encoding goes with every request, so an engine library bound anew has it too; an
// engine without the call reads names as it always has.
void SendNameEncoding(UnzipState &s, const QString &archivePath) {
    auto *setEncoding = ResolveEngineFunction<decltype(UzpSetNameEncoding)>(s.library, "UzpSetNameEncoding");
    if (!setEncoding || archivePath.isEmpty())
        return;
    EngineText zipName(archivePath);
    EngineText encoding(ArchiveNameEncoding(archivePath));
    setEncoding(zipName.data(), encoding.data());
}

} // namespace

TextRecord &NamesRecord() {
    return State().names;
}
TextRecord &ExclusionRecord() {
    return State().exclusions;
}
QString &UnzipMessageBuffer() {
    return State().messages;
}
QString &ListingText() {
    return State().listing;
}
QString &ListingLineTerminator() {
    return State().terminator;
}

namespace {
// Binds the engine, lets fill set up the request record, and makes the call.
std::optional<int> BindAndCallUnzip(const QString &archivePath, const std::function<void(DclRecord &)> &fill,
                                    int32_t includeCount, int32_t excludeCount) {
    UnzipState &s = State();
    auto *uzpVersion2 = ResolveEngineFunction<decltype(UzpVersion2)>(s.library, "UzpVersion2");
    auto *unzip = ResolveEngineFunction<decltype(windll_unzip)>(s.library, "windll_unzip");
    if (!uzpVersion2 || !unzip) {
        s.messages += QStringLiteral("The unzip engine %1 could not be loaded.\n").arg(s.library.fileName());
        return std::nullopt;
    }
    fill(s.request);
    FillHooks(s.hooks);
    ExchangeVersion(uzpVersion2, s.version);
    SendNameEncoding(s, archivePath);
    return CallUnzip(unzip, s, ClampSlotCount(includeCount), ClampSlotCount(excludeCount));
}
} // namespace

std::optional<int> RunUnzip(const QString &archivePath, const QString &extractDir, int16_t promptToOverwrite,
                            int16_t overwrite, int16_t listOnly, int16_t honourDirs, int32_t includeCount,
                            int32_t excludeCount) {
    return BindAndCallUnzip(
        archivePath,
        [&](DclRecord &r) {
            FillRequest(r, archivePath, extractDir, promptToOverwrite, overwrite, listOnly, honourDirs);
        },
        includeCount, excludeCount);
}

std::optional<int> TestUnzip(const QString &archivePath, int32_t includeCount) {
    return BindAndCallUnzip(
        archivePath,
        [&](DclRecord &r) {
            // Nothing is written, so no folder, overwrite or name rule applies.
            FillRequest(r, archivePath, QString(), 0, 0, 0, 1);
            r.flags.ntflag = 1;
        },
        includeCount, 0);
}

int BeginUnzipRun(const QString &archivePath) {
    auto *begin = ResolveEngineFunction<decltype(UzpBeginRun)>(State().library, "UzpBeginRun");
    if (!begin)
        return 0;
    // The same bytes as the requests' archive name, which the engine matches them by.
    EngineText zipName(archivePath);
    return begin(zipName.data());
}

int EndUnzipRun() {
    auto *end = ResolveEngineFunction<decltype(UzpEndRun)>(State().library, "UzpEndRun");
    return end ? end() : 0;
}

std::optional<UnzipTarget> UnzipTargetOf(const QString &extractDir, const QString &storedName,
                                         int16_t honourDirs) {
    UnzipState &s = State();
    auto *targetOf = ResolveEngineFunction<decltype(UzpTargetOf)>(s.library, "UzpTargetOf");
    if (!targetOf) {
        s.messages += QStringLiteral("The unzip engine %1 could not be loaded.\n").arg(s.library.fileName());
        return std::nullopt;
    }
    DclRecord r;
    FillRequest(r, QString(), extractDir, 0, 1, 0, honourDirs);
    EngineText folder(r.lpszExtractDir);
    r.flags.lpszExtractDir = folder.data();
    EngineText name(storedName);
    // Most paths fit the first buffer; a longer one is asked for again at its full length.
    QByteArray path(4096, '\0');
    unsigned long length = 0;
    int answer = targetOf(&r.flags, name.data(), path.data(), size_t(path.size()), &length);
    if (length >= size_t(path.size())) {
        path.resize(qsizetype(length) + 1);
        answer = targetOf(&r.flags, name.data(), path.data(), size_t(path.size()), &length);
    }
    path.truncate(qsizetype(std::min<size_t>(length, size_t(path.size()) - 1)));
    UnzipTarget target;
    target.written = answer != UZ_TARGET_NONE;
    target.taken = answer == UZ_TARGET_TAKEN;
    target.path = QString::fromLocal8Bit(path);
    return target;
}

void SetReplacePrompt(ReplacePrompt prompt) {
    State().prompt = std::move(prompt);
}

void SetPasswordSource(PasswordSource source) {
    State().passwords = std::move(source);
}

void SetUnzipLibraryPath(const QString &path) {
    State().library.setPath(path);
}
QString UnzipLibraryPath() {
    return State().library.path();
}
void PreloadUnzipEngine() {
    State().library.resolve("windll_unzip");
}

int UnzipPrintCallback(char *text, unsigned long n) {
    if (text)
        State().messages += QString::fromLocal8Bit(text, qsizetype(strnlen(text, n)));
    return 0;
}

int UnzipReplaceCallback(char *name) {
    constexpr size_t kNameBytes = 256;
    const QString shownName =
        name ? QString::fromLocal8Bit(name, qsizetype(strnlen(name, kNameBytes))) : QString();
    const ReplacePrompt &prompt = State().prompt;
    const int answer = prompt ? prompt("Overwrite " + shownName + "?") : kReplaceNone;
    // Anything but a clear Yes or No replaces nothing more.
    return answer == kReplaceYes || answer == kReplaceNo ? answer : kReplaceNone;
}

int UnzipPasswordCallback(char *buf, int size, const char *, const char *name) {
    const PasswordSource &source = State().passwords;
    if (!source || !buf || size <= 0)
        return 1;
    const std::optional<QByteArray> answer = source(name ? QString::fromLocal8Bit(name) : QString());
    if (!answer)
        return 1;
    const size_t length = std::min(size_t(answer->size()), size_t(size) - 1);
    std::memcpy(buf, answer->constData(), length);
    buf[length] = '\0';
    return 0;
}
