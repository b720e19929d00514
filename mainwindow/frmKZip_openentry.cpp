// Opening one entry in the desktop's application for its type: the entry is extracted into a private
// folder inside the temporary extract directory, moved next to it as "KZipTemp_" + its bare name, and
// that copy is handed to the desktop's "open". The End command removes the copies.
#include "mainwindow/frmKZip.h"

#include "dialogs/frmOptions.h"
#include "engine/UnzipBridge.h"
#include "mainwindow/ArchiveModel.h"
#include "mainwindow/ProgramState.h"
#include "mainwindow/ZipListView.h"
#include "platform/desktop.h"
#include "support/modTools.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A bare file name that stays inside the folder it is joined to. The engine reads a backslash as a
// folder separator, so a name with one would land elsewhere than asked.
bool isPlainFileName(const QString &name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

bool isRegularFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// Asks once for the entry's password (a masked input box); a wrong one is not asked for again, and
// Cancel gives none.
PasswordSource passwordAskedOnce() {
    return [asked = false](const QString &entryName) mutable -> std::optional<QByteArray> {
        if (asked)
            return std::nullopt;
        asked = true;
        const std::optional<QString> password =
            AskText(QStringLiteral("KAZMO-Zip"), QStringLiteral("Password for %1:").arg(entryName), QString(),
                    QLineEdit::Password);
        if (!password)
            return std::nullopt;
        return password->toLocal8Bit();
    };
}

// The engine call: the one entry, without its folders, replacing nothing but in the private folder.
std::optional<int> extractEntry(const QString &archive, const QString &storedName, const QString &folder) {
    ListingLineTerminator() = QStringLiteral("\r\n");
    UnzipMessageBuffer().clear();
    NamesRecord()[0] = storedName;
    ExclusionRecord()[0] = QString();
    SetPasswordSource(passwordAskedOnce());
    const std::optional<int> result = RunUnzip(archive, folder, 0, 1, 0, 0, 1, 0);
    SetPasswordSource({});
    return result;
}

// Replaces an earlier copy in one step; returns whether the copy is now the fresh file.
bool moveToCopy(const QString &extracted, const QString &copy) {
    return std::rename(QFile::encodeName(extracted).constData(), QFile::encodeName(copy).constData()) == 0;
}

} // namespace

void frmKZip::OpenEntry(int index) {
    if (index < 0 || index >= lvZip->ItemCount() || !lvZip->IsSelected(index))
        return;
    const QString name = lvZip->SubItem(index, ArchiveModel::Name);
    if (!isPlainFileName(name))
        return;
    const QString storedName = lvZip->SubItem(index, ArchiveModel::Directory) + name;
    const QString tempDir = AddBackslash(frmOptions::holder()->txtTempDir->text());

    // A file of the user's under the entry's bare name in the temporary folder is never touched.
    QTemporaryDir privateFolder(tempDir + QStringLiteral(".kazmo-open-XXXXXX"));
    if (!privateFolder.isValid())
        return;
    const std::optional<int> result = extractEntry(CurrentArchive(), storedName, privateFolder.path());
    if (result != 0 && !UnzipMessageBuffer().isEmpty())
        return;
    const QString extracted = AddBackslash(privateFolder.path()) + name;
    if (!isRegularFile(extracted))
        return;
    const QString copy = tempDir + QStringLiteral("KZipTemp_") + name;
    moveToCopy(extracted, copy);
    // When the earlier copy could not be replaced, it is what opens.
    if (isRegularFile(copy))
        desktop::OpenDocument(copy);
}
