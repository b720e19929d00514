#include "mainwindow/BatchModes.h"

#include "dialogs/FileLists.h"
#include "dialogs/frmBatch.h"
#include "dialogs/frmOverwrite.h"
#include "dialogs/frmUnzip.h"
#include "engine/UnzipBridge.h"
#include "engine/ZipBridge.h"
#include "platform/association.h"
#include "platform/desktopmenus.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/Options.h"
#include "support/modTools.h"

#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdio.h> // renameat2
#include <sys/stat.h>

namespace {

// The engine's answer for an entry whose password was wrong, or given none.
constexpr int kWrongPassword = 82;
// The engine's result for an entry written under a changed name (only "warning:" lines printed).
constexpr int kEngineWarning = 1;

void printError(const QString &text) {
    std::fprintf(stderr, "kazmo-zip: %s\n", qPrintable(text));
}

// How one archive or file of a run ended.
enum class Outcome { Done, Skipped, Failed };

// One run of a batch mode: the window, the session its requests go through, and the choices that hold
// for this run only.
class BatchRun {
public:
    explicit BatchRun(const QString &title) : window(title) { window.show(); }

    bool Canceled() const { return window.Canceled(); }
    void Count(Outcome outcome) { failed = failed || outcome == Outcome::Failed; }
    // Shows the end and gives the status.
    int End() {
        if (Canceled())
            window.AddLine(QStringLiteral("Canceled."));
        else
            window.AddLine(failed ? QStringLiteral("Done, with errors.") : QStringLiteral("Done."));
        window.Finish(failed);
        return failed ? kBatchFailed : kBatchDone;
    }
    void Error(const QString &text) {
        printError(text);
        window.AddLine(QStringLiteral("  ") + text);
    }

    // Extracts the archive beside itself: a single top-level item as it is, anything else into a new
    // folder named after the archive; a name that is there gets a number.
    Outcome ExtractHere(const QString &archive);
    // Extracts the archive into folder, existing files as the Overwrite option says.
    Outcome ExtractTo(const QString &archive, const QString &folder);
    // Adds the files (a folder with its contents) to the archive, stored relative to rootDir.
    Outcome AddFiles(const QString &archive, const QStringList &files, const QString &rootDir);
    void ShowShare(qint64 done, qint64 total) { window.ShowShare(done, total); }

private:
    Outcome extractAll(const QString &archive, const QString &staging, const QString &target);
    Outcome extractOne(const QString &storedName, const QString &staging);
    bool mayReplace(const QString &target, const ListedEntry &entry);
    Outcome addEach(const QString &archive, const QStringList &files, const QString &rootDir);
    PasswordSource passwordSource(bool &declined, bool afterWrong);
    bool engineFailed(int result, const QString &lines) const;
    QString takeEngineLines(QString &buffer);

    frmBatch window;
    ArchiveSession session;
    bool failed = false;
    int decision = -1; // the overwrite prompt's lasting answer of this run (All, No to all), -1 none
    std::optional<QByteArray> password; // of the archive in hand
};

QString folderOf(const QString &path) {
    return QFileInfo(path).absolutePath();
}

// The listed time of an entry; invalid for a date that is none.
QDateTime entryTime(const ListedEntry &entry) {
    return QDateTime(QDate(entry.year, entry.month, entry.day), QTime(entry.hour, entry.minute));
}

// Moves from to to unless something is there already (renameat2 refuses then), so a name found free
// is never replaced by another program's file that came meanwhile.
bool moveNoReplace(const QString &from, const QString &to) {
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

// Moves from into the first free name in folder; the path moved to, empty when it failed.
QString moveToFreeName(const QString &from, const QString &folder, const QString &name, bool isFile) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString to = AddBackslash(folder) + FreeName(folder, name, isFile);
        if (moveNoReplace(from, to))
            return to;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

// The staging folder was made for the owner alone; the folder it became gets the mode a new folder
// gets under the user's umask.
void givePlainFolderMode(const QString &folder) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(folder).constData(), 0777 & ~mask);
}

// Moves every file below staging to the same place below target, replacing a file there (the
// overwrite decision was made before it was extracted); folders are merged.
bool mergeInto(const QString &staging, const QString &target, QString &error) {
    QDirIterator it(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QFileInfo item = it.nextFileInfo();
        const QString relative = QDir(staging).relativeFilePath(item.filePath());
        if (item.isDir() && !item.isSymLink()) {
            if (!QDir().mkpath(target + u'/' + relative)) {
                error = QStringLiteral("Cannot make folder ") + target + u'/' + relative;
                return false;
            }
        } else {
            files << relative;
        }
    }
    for (const QString &relative : files) {
        std::error_code code;
        std::filesystem::rename(QFile::encodeName(staging + u'/' + relative).constData(),
                                QFile::encodeName(target + u'/' + relative).constData(), code);
        if (code) {
            error = target + u'/' + relative + QStringLiteral(": ") + QString::fromStdString(code.message());
            return false;
        }
    }
    return true;
}

// A hidden folder beside the target on the same file system, so the finished files are moved, not
// copied, and a run that fails or is canceled leaves nothing half-written behind.
std::unique_ptr<QTemporaryDir> makeStaging(const QString &folder) {
    auto staging =
        std::make_unique<QTemporaryDir>(AddBackslash(folder) + QStringLiteral(".kazmo-zip-XXXXXX"));
    return staging->isValid() ? std::move(staging) : nullptr;
}

QString BatchRun::takeEngineLines(QString &buffer) {
    const QString lines = buffer.trimmed();
    buffer.clear();
    return lines;
}

bool BatchRun::engineFailed(int result, const QString &lines) const {
    if (result == 0)
        return false;
    if (result != kEngineWarning || lines.isEmpty())
        return true;
    const QStringList all = lines.split(u'\n', Qt::SkipEmptyParts);
    return !std::all_of(all.begin(), all.end(), [](const QString &line) {
        return line.trimmed().startsWith(QLatin1String("warning:"));
    });
}

// The password is asked once per archive and kept for its other entries; a wrong one is asked again.
PasswordSource BatchRun::passwordSource(bool &declined, bool afterWrong) {
    return [this, &declined, afterWrong,
            asked = false](const QString &entryName) mutable -> std::optional<QByteArray> {
        if (password || asked)
            return password;
        asked = true;
        const QString prompt = QStringLiteral("Password for %1:").arg(entryName);
        const std::optional<QString> given = AskText(
            QStringLiteral("KAZMO-Zip"), afterWrong ? QStringLiteral("Wrong password.\n") + prompt : prompt,
            QString(), QLineEdit::Password);
        if (!given) {
            declined = true;
            return std::nullopt;
        }
        password = given->toUtf8();
        return password;
    };
}

Outcome BatchRun::extractOne(const QString &storedName, const QString &staging) {
    for (bool afterWrong = false;; afterWrong = true) {
        session.StartRequests();
        bool declined = false;
        const std::optional<int> result =
            session.ExtractEntry(storedName, staging, true, passwordSource(declined, afterWrong));
        const QString lines = takeEngineLines(UnzipMessageBuffer());
        ClearListing();
        if (result == kWrongPassword) {
            if (declined)
                return Outcome::Skipped;
            password.reset();
            continue;
        }
        if (!result || engineFailed(*result, lines)) {
            Error(storedName + QStringLiteral(": ") +
                  (lines.isEmpty() ? QStringLiteral("error %1").arg(result.value_or(-1)) : lines));
            return Outcome::Failed;
        }
        return Outcome::Done;
    }
}

// Prompt asks, with both files' facts; All and No to all hold for the rest of this run.
bool BatchRun::mayReplace(const QString &target, const ListedEntry &entry) {
    const int option = ProgramOptions().overwrite;
    if (option == Options::Always || decision == frmOverwrite::All)
        return true;
    if (option == Options::Never || decision == frmOverwrite::NoToAll)
        return false;
    frmOverwrite prompt(&window);
    prompt.Label1->setText(frmOverwrite::Question(target));
    prompt.ShowFiles(ExistingFileFacts(target), {int64_t(entry.size), entryTime(entry)});
    RunModal(&prompt);
    const int answer = prompt.tag.isEmpty() ? frmOverwrite::No : int(RoundToWhole(Val(prompt.tag)));
    if (answer == frmOverwrite::All || answer == frmOverwrite::NoToAll)
        decision = answer;
    if (answer == frmOverwrite::CancelRun)
        window.cmdCancel->click();
    return answer == frmOverwrite::Yes || answer == frmOverwrite::All;
}

// Every entry into staging; target (empty: none) is where the existing files are looked for.
Outcome BatchRun::extractAll(const QString &archive, const QString &staging, const QString &target) {
    session.StartRequests();
    const ArchiveSession::Listing listing = session.List(archive);
    const QString reason = takeEngineLines(UnzipMessageBuffer());
    const std::vector<ListedEntry> facts = listing.records.AllFacts();
    if (!listing.result || (*listing.result != 0 && (facts.empty() || !reason.isEmpty()))) {
        // The engine's reason names the archive itself.
        Error(reason.isEmpty() ? archive + QStringLiteral(": cannot be read") : reason);
        return Outcome::Failed;
    }
    password.reset();
    const qint64 total = qint64(facts.size());
    qint64 done = 0;
    for (const ListedEntry &entry : facts) {
        if (Canceled())
            return Outcome::Skipped;
        if (!target.isEmpty()) {
            const std::optional<UnzipTarget> found = UnzipTargetOf(target, entry.name, 1);
            if (found && found->taken && !mayReplace(AddBackslash(target) + found->path, entry)) {
                window.AddLine(QStringLiteral("  File ") + AddBackslash(target) + found->path +
                               QStringLiteral(" already exists. Skipped."));
                ShowShare(++done, total);
                continue;
            }
        }
        const Outcome one = extractOne(entry.name, staging);
        if (one == Outcome::Failed)
            return one;
        if (one == Outcome::Skipped) {
            window.AddLine(QStringLiteral("  No password given. Skipped."));
            return one;
        }
        ShowShare(++done, total);
    }
    return Outcome::Done;
}

Outcome BatchRun::ExtractHere(const QString &archive) {
    window.AddLine(QStringLiteral("Extracting ") + archive + QStringLiteral("..."));
    const QString folder = folderOf(archive);
    const std::unique_ptr<QTemporaryDir> staging = makeStaging(folder);
    if (!staging) {
        Error(QStringLiteral("Cannot write in ") + folder);
        return Outcome::Failed;
    }
    const Outcome outcome = extractAll(archive, staging->path(), QString());
    if (outcome != Outcome::Done || Canceled())
        return outcome;
    const QStringList top =
        QDir(staging->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QString moved;
    if (top.size() == 1) {
        const QString item = staging->path() + u'/' + top.first();
        moved = moveToFreeName(item, folder, top.first(), !QFileInfo(item).isDir());
    } else {
        moved = moveToFreeName(staging->path(), folder, QFileInfo(archive).completeBaseName(), false);
        if (!moved.isEmpty()) {
            staging->setAutoRemove(false);
            givePlainFolderMode(moved);
        }
    }
    if (moved.isEmpty()) {
        Error(QStringLiteral("Cannot move the files into ") + folder);
        return Outcome::Failed;
    }
    window.AddLine(QStringLiteral("  -> ") + moved);
    return Outcome::Done;
}

Outcome BatchRun::ExtractTo(const QString &archive, const QString &folder) {
    window.AddLine(QStringLiteral("Extracting ") + archive + QStringLiteral(" to ") + folder +
                   QStringLiteral("..."));
    if (!QDir().mkpath(folder)) {
        Error(QStringLiteral("Cannot make folder ") + folder);
        return Outcome::Failed;
    }
    const std::unique_ptr<QTemporaryDir> staging = makeStaging(folder);
    if (!staging) {
        Error(QStringLiteral("Cannot write in ") + folder);
        return Outcome::Failed;
    }
    const Outcome outcome = extractAll(archive, staging->path(), folder);
    if (outcome != Outcome::Done || Canceled())
        return outcome;
    QString error;
    if (!mergeInto(staging->path(), folder, error)) {
        Error(error);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

// The files go in as one run, made durable together when it ends; "OK." says a file is in the archive,
// the run's end that all of them are on disk.
Outcome BatchRun::AddFiles(const QString &archive, const QStringList &files, const QString &rootDir) {
    session.SetPath(archive);
    AddRunScope run(session);
    const Outcome outcome = addEach(archive, files, rootDir);
    if (const int result = run.End(); result != 0) {
        const QString lines = takeEngineLines(ZipMessageBuffer());
        Error(archive + QStringLiteral(": ") +
              (lines.isEmpty() ? QStringLiteral("error %1").arg(result) : lines));
        return Outcome::Failed;
    }
    return outcome;
}

Outcome BatchRun::addEach(const QString &archive, const QStringList &files, const QString &rootDir) {
    qint64 done = 0;
    for (const QString &given : files) {
        if (Canceled())
            return Outcome::Skipped;
        const QFileInfo file(given);
        window.AddLine(QStringLiteral("Adding ") + given + QStringLiteral(" to ") + archive +
                       QStringLiteral("..."));
        if (!file.exists()) {
            Error(given + QStringLiteral(": no such file or folder"));
            return Outcome::Failed;
        }
        const bool folder = file.isDir();
        const QString path = folder ? AddBackslash(file.absoluteFilePath()) : file.absoluteFilePath();
        const int result = session.AddFile(path, 0, folder ? 1 : 0, rootDir);
        const QString lines = takeEngineLines(ZipMessageBuffer());
        if (result != 0) {
            Error(given + QStringLiteral(": ") +
                  (lines.isEmpty() ? QStringLiteral("error %1").arg(result) : lines));
            return Outcome::Failed;
        }
        window.AppendToLine(QStringLiteral("OK."));
        ShowShare(++done, files.size());
    }
    return Outcome::Done;
}

// --- The modes -------------------------------------------------------------------------------------

QString absolute(const QString &path) {
    return QFileInfo(path).absoluteFilePath();
}

int extractHere(const QStringList &archives) {
    BatchRun run(QStringLiteral("Extract here"));
    for (const QString &archive : archives) {
        if (run.Canceled())
            break;
        run.Count(run.ExtractHere(absolute(archive)));
    }
    return run.End();
}

// The folder comes first when it is one; without it the user is asked for it.
int extractTo(const QStringList &operands) {
    QStringList archives = operands;
    QString folder;
    if (operands.size() > 1 && !QFileInfo(operands.first()).isFile()) {
        folder = absolute(archives.takeFirst());
    } else {
        folder = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Extract to - KAZMO-Zip"),
                                                   folderOf(absolute(archives.first())));
        if (folder.isEmpty())
            return kBatchDone;
    }
    BatchRun run(QStringLiteral("Extract to"));
    for (const QString &archive : archives) {
        if (run.Canceled())
            break;
        run.Count(run.ExtractTo(absolute(archive), folder));
    }
    return run.End();
}

int addTo(const QStringList &operands) {
    BatchRun run(QStringLiteral("Add to archive"));
    run.Count(run.AddFiles(absolute(operands.first()), operands.mid(1), QDir::currentPath()));
    return run.End();
}

// A new archive that failed is removed, so nothing half-written is left.
int compress(const QStringList &files) {
    const QFileInfo first(absolute(files.first()));
    const QString folder = first.absolutePath();
    const QString archive =
        AddBackslash(folder) + FreeName(folder, first.fileName() + QStringLiteral(".zip"), true);
    BatchRun run(QStringLiteral("Compress"));
    const Outcome outcome = run.AddFiles(archive, files, folder);
    if (outcome != Outcome::Done)
        QFile::remove(archive);
    run.Count(outcome);
    return run.End();
}

int help(const QStringList &);

// One line per option; the help text is made from it.
struct Mode {
    const char *option;
    const char *operands;
    const char *description;
    int fewestOperands;
    std::function<int(const QStringList &)> run;
};
// main takes a lone --unlink before any window is made; this row lists it and takes it otherwise.
int unlinkMenus(const QStringList &) {
    const QStringList failures = desktopmenus::Unlink();
    for (const QString &failure : failures)
        std::fprintf(stderr, "kazmo-zip: %s\n", qPrintable(failure));
    association::WaitForMimeCacheRefresh();
    return failures.isEmpty() ? kBatchDone : kBatchFailed;
}

const Mode kModes[] = {
    {"--extract-here", "ARCHIVE...",
     "extract each archive beside itself (a single top folder or file as it is)", 1, extractHere},
    {"--extract-to", "[DIR] ARCHIVE...", "extract the archives into DIR; without DIR asks for a folder", 1,
     extractTo},
    {"--add-to", "ARCHIVE FILE...", "add files and folders to ARCHIVE (made when missing), named from here",
     2, addTo},
    {"--compress", "FILE...", "pack the files into <first name>.zip beside the first", 1, compress},
    {"--unlink", "", "remove the association and the menus that Link wrote", 0, unlinkMenus},
    {"--help", "", "show this help", 0, help},
};

int help(const QStringList &) {
    std::printf("Usage: kazmo-zip [--] [ARCHIVE]\n       kazmo-zip OPTION OPERANDS...\n\n");
    for (const Mode &mode : kModes)
        std::printf("  %-15s %-17s %s\n", mode.option, mode.operands, mode.description);
    std::printf("\n  --              ends the options; what follows is a path\n"
                "Exit status: 0 done or skipped by choice, 1 something failed, 2 bad command line.\n");
    return kBatchDone;
}

const Mode *modeNamed(const QString &option) {
    for (const Mode &mode : kModes)
        if (option == QLatin1String(mode.option))
            return &mode;
    return nullptr;
}

bool looksLikeOption(const QString &argument) {
    return argument.size() > 1 && argument.startsWith(u'-');
}

} // namespace

QString FreeName(const QString &folder, const QString &name, bool isFile) {
    const QDir dir(folder);
    const QFileInfo info(name);
    const QString suffix = isFile && !info.suffix().isEmpty() && !info.completeBaseName().isEmpty()
                               ? u'.' + info.suffix()
                               : QString();
    const QString stem = name.chopped(suffix.size());
    QString candidate = name;
    for (int number = 2;
         QFileInfo::exists(dir.filePath(candidate)) || QFileInfo(dir.filePath(candidate)).isSymLink();
         ++number)
        candidate = stem + QStringLiteral(" (%1)").arg(number) + suffix;
    return candidate;
}

namespace {

// An option with its operands, or the status of a refused command line (the reason printed).
struct ParsedLine {
    const Mode *mode = nullptr;
    QStringList operands;
    std::optional<int> refused;
};

ParsedLine parseOptionLine(const QStringList &arguments) {
    ParsedLine line;
    line.mode = modeNamed(arguments.first());
    if (!line.mode) {
        printError(QStringLiteral("unknown option %1 (see kazmo-zip --help)").arg(arguments.first()));
        line.refused = kBatchBadOption;
        return line;
    }
    bool optionsEnded = false;
    for (const QString &argument : arguments.mid(1)) {
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && looksLikeOption(argument)) {
            printError(QStringLiteral("unknown option %1 (see kazmo-zip --help)").arg(argument));
            line.refused = kBatchBadOption;
            return line;
        } else {
            line.operands << argument;
        }
    }
    if (line.operands.size() < line.mode->fewestOperands) {
        printError(QStringLiteral("%1 needs %2")
                       .arg(QLatin1String(line.mode->option), QLatin1String(line.mode->operands)));
        line.refused = kBatchBadOption;
    }
    return line;
}

bool isOptionLine(const QStringList &arguments) {
    return !arguments.isEmpty() && looksLikeOption(arguments.first()) &&
           arguments.first() != QLatin1String("--");
}

} // namespace

std::optional<int> AnswerWithoutWindow(const QStringList &arguments) {
    if (!isOptionLine(arguments))
        return std::nullopt;
    const ParsedLine line = parseOptionLine(arguments);
    if (line.refused)
        return line.refused;
    if (qstrcmp(line.mode->option, "--help") == 0)
        return line.mode->run(line.operands);
    return std::nullopt;
}

CommandLine RunCommandLine(const QStringList &arguments) {
    if (arguments.isEmpty() || !looksLikeOption(arguments.first()))
        return {std::nullopt, arguments};
    if (arguments.first() == QLatin1String("--"))
        return {std::nullopt, arguments.mid(1)};
    const ParsedLine line = parseOptionLine(arguments);
    if (line.refused)
        return {line.refused, {}};
    InstallOptionsSoundSource();
    return {line.mode->run(line.operands), {}};
}
