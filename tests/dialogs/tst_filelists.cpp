// The drive, directory and file lists: list patterns, the classic directory list, folders that cannot
// be read, a large folder, and how the lists move the process's current directory.
#include "dialogs/FileLists.h"
#include "platform/drives.h"
#include "skin/ProgramState.h"
#include "support/Fehler.h"
#include "tests/common/PlatformFakes.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QKeyEvent>
#include <QSignalSpy>

namespace {

using kztest::writeFile;

QStringList dirListTexts(const DirList &list) {
    QStringList texts;
    for (QTreeWidgetItemIterator it(const_cast<DirList *>(&list)); *it; ++it)
        texts << (*it)->text(0);
    return texts;
}

QStringList fileListNames(const FileList &list) {
    QStringList names;
    for (int i = 0; i < list.ListCount(); ++i)
        names << list.List(i);
    return names;
}

} // namespace

class TestFileLists : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    QString startFolder;

private slots:
    void initTestCase() { startFolder = QDir::currentPath(); }
    void cleanup() {
        drives::SetFolderSource(nullptr);
        drives::SetVolumeSource(nullptr);
        drives::ForgetLastFolders();
        QDir::setCurrent(startFolder);
    }

    void patterns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        QTest::newRow("lower case") << "a.zip"
                                    << "*.zip" << true;
        QTest::newRow("upper case") << "B.ZIP"
                                    << "*.zip" << true;
        QTest::newRow("mixed case") << "c.Zip"
                                    << "*.zip" << true;
        QTest::newRow("longer extension") << "d.zipx"
                                          << "*.zip" << false;
        QTest::newRow("zip inside the name") << "a.zip.txt"
                                             << "*.zip" << false;
        QTest::newRow("*.* and a dot") << "readme.txt"
                                       << "*.*" << true;
        QTest::newRow("*.* without a dot") << "README"
                                           << "*.*" << true;
        QTest::newRow("* alone") << "README"
                                 << "*" << true;
        QTest::newRow("question mark") << "a1.txt"
                                       << "a?.txt" << true;
        QTest::newRow("question mark needs one") << "a.txt"
                                                 << "a?.txt" << false;
        QTest::newRow("second of two patterns") << "x.JAR"
                                                << "*.zip;*.jar" << true;
        QTest::newRow("neither of two") << "x.tar"
                                        << "*.zip; *.jar" << false;
        QTest::newRow("brackets are plain") << "[a].zip"
                                            << "[a].*" << true;
        QTest::newRow("plain name exact") << "Photos.Zip"
                                          << "Photos.Zip" << true;
        QTest::newRow("plain name other case") << "photos.zip"
                                               << "Photos.Zip" << false;
    }
    void patterns() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(MatchesPattern(name, pattern), matches);
    }

    // The ZIP filter lists archives from other systems whatever their letter case; dot-files stay out.
    void fileListUnderPattern() {
        QTemporaryDir folder;
        for (const char *name : {"a.zip", "B.ZIP", "c.Zip", "notes.txt", ".hidden.zip", "README"})
            writeFile(folder.filePath(name), {});
        QDir(folder.path()).mkdir("sub.zip");
        FileList list;
        QCOMPARE(list.SetPath(folder.path()), 0);
        list.SetPattern("*.zip");
        QCOMPARE(fileListNames(list), (QStringList{"a.zip", "B.ZIP", "c.Zip"}));
        list.SetPattern("*.*");
        QCOMPARE(fileListNames(list), (QStringList{"a.zip", "B.ZIP", "c.Zip", "notes.txt", "README"}));
    }

    void largeFolder() {
        QTemporaryDir folder;
        for (int i = 0; i < 20000; ++i)
            writeFile(folder.filePath(QStringLiteral("f%1.dat").arg(i)), {});
        FileList list;
        QCOMPARE(list.SetPath(folder.path()), 0);
        QCOMPARE(list.ListCount(), 20000);
        QCOMPARE(list.List(0), QStringLiteral("f0.dat"));
        QCOMPARE(list.List(1), QStringLiteral("f1.dat"));
    }

    // Ancestors from "/" down, the folder, then its subfolders in name order, letter case ignored.
    void directoryListForm() {
        QTemporaryDir folder;
        const QString here = folder.filePath("top/here");
        for (const char *sub : {"beta", "Alpha", "gamma"})
            QVERIFY(QDir().mkpath(here + "/" + sub));
        writeFile(here + "/file.txt", {});
        DirList list;
        QSignalSpy moved(&list, &DirList::Change);
        QCOMPARE(list.SetPath(here + "/"), 0);
        QCOMPARE(list.Path(), here);
        QCOMPARE(moved.size(), 1);
        QStringList expected{"/"};
        expected << here.split('/', Qt::SkipEmptyParts);
        expected << QStringList{"Alpha", "beta", "gamma"};
        QCOMPARE(dirListTexts(list), expected);
        QCOMPARE(list.currentItem()->text(0), QStringLiteral("here"));

        // Every row is shown, the subfolders too.
        list.resize(300, 600);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(!list.visualItemRect(list.currentItem()->child(0)).isEmpty());

        // Enter on a subfolder moves into it; a double click on an ancestor moves up.
        QTreeWidgetItem *beta = list.currentItem()->child(1);
        list.setCurrentItem(beta);
        QTest::keyClick(&list, Qt::Key_Return);
        QCOMPARE(list.Path(), here + "/beta");
        QCOMPARE(moved.size(), 2);
        QTreeWidgetItem *top = list.currentItem()->parent()->parent();
        emit list.itemDoubleClicked(top, 0);
        QCOMPARE(list.Path(), folder.filePath("top"));
        QCOMPARE(dirListTexts(list).last(), QStringLiteral("here"));
    }

    // A folder that cannot be read is reported with its error number and the list stays where it was.
    void unreadableFolder_data() {
        QTest::addColumn<int>("error");
        QTest::newRow("access denied") << 70;
        QTest::newRow("I/O error") << 57;
        QTest::newRow("not ready") << 71;
    }
    void unreadableFolder() {
        QFETCH(int, error);
        QTemporaryDir folder;
        QVERIFY(QDir().mkpath(folder.filePath("locked")));
        const QString locked = folder.filePath("locked");
        kztest::UseFolderReader([&](const QString &path, drives::FolderContents &contents) {
            return path == locked ? error : drives::ReadFolderFromDisk(path, contents);
        });
        DirList list;
        QCOMPARE(list.SetPath(folder.path()), 0);
        QSignalSpy failed(&list, &DirList::Failed);
        QSignalSpy moved(&list, &DirList::Change);
        emit list.itemDoubleClicked(list.currentItem()->child(0), 0);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toInt(), error);
        QCOMPARE(failed[0][1].toString(), locked);
        QCOMPARE(moved.size(), 0);
        QCOMPARE(list.Path(), folder.path());
        FileList files;
        QCOMPARE(files.SetPath(locked), error);
        QCOMPARE(files.ListCount(), 0);
    }

    // The volume of a path is the deepest mount point above it; each volume remembers its last folder.
    void volumes() {
        QTemporaryDir media;
        const QString usb = media.filePath("usb");
        QVERIFY(QDir().mkpath(usb + "/photos"));
        kztest::UseVolumes({{"/", ""}, {usb, "USB"}});
        QCOMPARE(drives::VolumeOf(usb + "/photos"), usb);
        QCOMPARE(drives::VolumeOf(usb), usb);
        QCOMPARE(drives::VolumeOf(usb + "x"), QStringLiteral("/"));
        QCOMPARE(drives::LastFolderOn(usb), usb);
        QCOMPARE(drives::EnterFolder(usb + "/photos"), 0);
        QCOMPARE(drives::LastFolderOn(usb), usb + "/photos");
        QCOMPARE(QDir::currentPath(), usb + "/photos");
        QCOMPARE(drives::EnterFolder(usb + "/gone"), 76);
        QDir(usb + "/photos").removeRecursively();
        QCOMPARE(drives::LastFolderOn(usb), usb); // a remembered folder that went away
        QCOMPARE(drives::EnterFolder(usb), 0);

        DriveList list;
        QCOMPARE(list.Drive(), usb); // the drive of the current directory
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.itemText(1), usb + "  [USB]");
    }

    // A move of the directory list carries the current directory, the drive shown and the file list.
    void listsMoveTogether() {
        QTemporaryDir media;
        const QString usb = media.filePath("usb");
        QVERIFY(QDir().mkpath(usb + "/docs"));
        writeFile(usb + "/docs/a.txt", {});
        kztest::UseVolumes({{"/", ""}, {usb, ""}});
        QDir::setCurrent(media.path());
        DriveList drive;
        DirList dir;
        FileList file;
        ConnectFolderLists(&drive, &dir, &file);
        QCOMPARE(drive.Drive(), QStringLiteral("/"));
        QCOMPARE(dir.SetPath(usb + "/docs"), 0);
        QCOMPARE(QDir::currentPath(), usb + "/docs");
        QCOMPARE(drive.Drive(), usb);
        QCOMPARE(fileListNames(file), QStringList{"a.txt"});
        QCOMPARE(drives::LastFolderOn(usb), usb + "/docs");
    }

    // A drive change that fails leaves the lists where they are, and the drive list names the volume
    // they are on, also when the folder list crossed into another volume since the last drive change
    // (as the add-files dialog's lists do, which tell the dialog nothing of such a move).
    void failedDriveChange_data() {
        QTest::addColumn<bool>("crossed"); // the folder list moved to the other volume first
        QTest::newRow("lists on the drive they started on") << false;
        QTest::newRow("folder list crossed into another volume") << true;
    }
    void failedDriveChange() {
        QFETCH(bool, crossed);
        QTemporaryDir media;
        const QString usb = media.filePath("usb");
        QVERIFY(QDir().mkpath(usb + "/docs"));
        kztest::UseVolumes({{"/", ""}, {usb, "USB"}, {"/gone", "Gone"}});
        kztest::UseFolderReader([](const QString &path, drives::FolderContents &contents) {
            if (path.startsWith("/gone"))
                return int(FileError::DiskNotReady);
            return drives::ReadFolderFromDisk(path, contents);
        });
        QDir::setCurrent(media.path());
        DriveList drive;
        DirList dir;
        ConnectFolderLists(&drive, &dir, nullptr);
        QString lastGood = drive.Drive();
        QCOMPARE(lastGood, QStringLiteral("/"));
        if (crossed)
            QCOMPARE(dir.SetPath(usb + "/docs"), 0);
        const QString folder = dir.Path();
        QStringList messages;
        SetMessageHook([&](QMessageBox::Icon, const QString &text) { messages << text; });
        ChangeToDrive(&drive, &dir, "/gone", lastGood);
        SetMessageHook({});
        QCOMPARE(messages, QStringList{ErrorText(FileError::DiskNotReady)});
        QCOMPARE(dir.Path(), folder);
        QCOMPARE(drive.Drive(), drives::VolumeOf(folder));
        QCOMPARE(drive.currentText(), crossed ? usb + "  [USB]" : QStringLiteral("/"));
        QCOMPARE(lastGood, drives::VolumeOf(folder));
    }
};

KZ_TEST_MAIN(TestFileLists)
#include "tst_filelists.moc"
