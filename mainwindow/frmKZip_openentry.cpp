// Opening one entry in the desktop's application for its type: the entry is extracted into a private
// folder inside the temporary extract directory, moved next to it as "KZipTemp_" + its bare name, and
// that copy is handed to the desktop's "open". The End command removes the copies this run made.
//
// The temporary folder may be shared (a sticky /tmp), so whatever stands at a copy's name and is not
// the file this run put there is never written, followed, opened or removed: the copy then takes the
// next free "KZipTemp_<n>_" name, claimed by a rename that replaces nothing.
#include "mainwindow/frmKZip.h"

#include "dialogs/frmOptions.h"
#include "engine/UnzipBridge.h"
#include "mainwindow/CopyWatcher.h"
#include "mainwindow/ZipListView.h"
#include "platform/desktop.h"
#include "session/ArchiveModel.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/Options.h"
#include "support/modTools.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A bare file name that stays inside the folder it is joined to. The engine reads a backslash as a
// folder separator, so a name with one would land elsewhere than asked.
bool isPlainFileName(const QString &name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

// The entry's password, asked in a masked input box, saying first that the last one was wrong when it was.
std::optional<QByteArray> askPassword(const QString &entryName, bool afterWrong, bool &answered) {
    const QString prompt = QStringLiteral("Password for %1:").arg(entryName);
    const std::optional<QString> password = AskText(
        QStringLiteral("KAZMO-Zip"), afterWrong ? QStringLiteral("Wrong password.\n") + prompt : prompt,
        QString(), QLineEdit::Password);
    answered = password.has_value();
    if (!password)
        return std::nullopt;
    return password->toLocal8Bit();
}

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

// "KZipTemp_" + name, then "KZipTemp_2_" + name, "KZipTemp_3_" + name, ...
QString copyName(const QString &tempDir, const QString &name, int number) {
    const QString prefix =
        number == 1 ? QStringLiteral("KZipTemp_") : QStringLiteral("KZipTemp_%1_").arg(number);
    return tempDir + prefix + name;
}

// Moves the file to a name that nothing holds; returns 0 or the error, EEXIST when anything holds it (a
// dangling link included). Where the file system cannot rename that way, a hard link claims the name
// just as exclusively.
int moveToFreeName(const QString &from, const QString &to) {
    const QByteArray source = native(from), target = native(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    ::unlink(source.constData());
    return 0;
}

} // namespace

// The copy this run made earlier for the bare name is replaced while it is still that very file and
// unchanged (in a sticky folder nobody else can move it away between the check and the rename);
// otherwise the first free numbered name is taken, and a copy the user changed stays for End to ask.
std::optional<frmKZip::TemporaryCopy> frmKZip::placeCopy(const QString &extracted, const QString &tempDir,
                                                         const QString &name) {
    struct stat st;
    if (::lstat(native(extracted).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // A rename keeps the size and the modification time that the copy is later checked against.
    TemporaryCopy made{QString(), quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                       qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    const auto earlier = temporaryCopies.constFind(copyName(tempDir, name, 1));
    if (earlier != temporaryCopies.cend() && StateOf(*earlier) == CopyState::Unchanged &&
        std::rename(native(extracted).constData(), native(earlier->path).constData()) == 0) {
        made.path = earlier->path;
        return made;
    }
    for (int number = 1;; ++number) {
        const QString candidate = copyName(tempDir, name, number);
        const int error = moveToFreeName(extracted, candidate);
        if (error == 0) {
            made.path = candidate;
            return made;
        }
        if (error != EEXIST)
            return std::nullopt;
    }
}

// Once per run and folder: the entry cannot be opened until another folder is chosen.
void frmKZip::reportUnwritableFolder(const QString &folder, const QString &reason) {
    if (reportedTempFolders.contains(folder))
        return;
    reportedTempFolders.insert(folder);
    const QString setting = frmOptions::TempDirCaption();
    ShowMessage(QMessageBox::Warning,
                QStringLiteral("Opened entries are copied into the folder %1, which cannot be written (%2).\n"
                               "It is chosen in Options as the \"%3\".")
                    .arg(folder, reason, setting));
}

void frmKZip::OpenEntry(int index) {
    if (index < 0 || index >= lvZip->ItemCount() || !lvZip->IsSelected(index))
        return;
    const QString name = lvZip->SubItem(index, ArchiveModel::Name);
    if (!isPlainFileName(name))
        return;
    const QString storedName = lvZip->SubItem(index, ArchiveModel::Directory) + name;
    const QString folderSetting = ProgramOptions().tempDir;
    // Our own cache folder is made when missing; any other folder is used as typed.
    if (folderSetting == DefaultTempFolder())
        MakeDefaultTempFolder();
    const QString tempDir = AddBackslash(folderSetting);

    // A file of the user's under the entry's bare name in the temporary folder is never touched.
    QTemporaryDir privateFolder(tempDir + QStringLiteral(".kazmo-open-XXXXXX"));
    if (!privateFolder.isValid()) {
        reportUnwritableFolder(folderSetting, privateFolder.errorString());
        return;
    }
    // Taken before the entry is read: a write by another program from here on keeps the copy out.
    const ArchiveIdentity opened = IdentityOf(session.Path());
    // The one entry, without its folders, replacing nothing but in the private folder.
    const std::optional<int> result =
        session.ExtractForOpening(storedName, privateFolder.path(), askPassword);
    if (result != 0 && !UnzipMessageBuffer().isEmpty())
        return;
    const std::optional<TemporaryCopy> copy =
        placeCopy(AddBackslash(privateFolder.path()) + name, tempDir, name);
    if (!copy)
        return;
    temporaryCopies.insert(copyName(tempDir, name, 1), *copy);
    runRecord.Add(*copy);
    copyWatcher().Watch(*copy, session.Path(), storedName, opened, lvZip->IsEncrypted(index));
    desktop::OpenDocument(copy->path);
}
