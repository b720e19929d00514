// The main window's Delete command on archives another tool made: which entries a selection deletes
// (files, folder rows with everything below them, everything), the one question and its default, the
// list listed again with the selection on the next row, and a read-only or locked archive reported in
// one message box and left as it was.
#include "engine/UnzipBridge.h"
#include "engine/ZipBridge.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/frmKZip.h"
#include "mainwindow/frmMenu.h"
#include "platform/ziprecover/ArchiveLock.h"
#include "platform/ziprecover/DurableFile.h"
#include "session/ArchiveSession.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// In the order QStringList::sort gives, as the lists compared are.
const QStringList kStored = {"a.txt",      "docs/",        "docs/sub/", "docs/sub/y.txt",
                             "docs/x.txt", "docsfile.txt", "z.txt"};

// Sorted because the rows stand in the list's own sort order, while kStored and the lists from
// namesByUnzip are in QStringList::sort order.
QStringList storedNames(const ZipListView *list) {
    QStringList names;
    for (int i = 0; i < list->ItemCount(); ++i)
        names << list->StoredName(i);
    names.sort();
    return names;
}

// Left in the order SelectedItems gives: the tests expect at most one selected name afterwards, so
// no sorting is needed.
QStringList selectedNames(const ZipListView *list) {
    QStringList names;
    for (const int row : list->SelectedItems())
        names << list->StoredName(row);
    return names;
}

// The names in the archive, as unzip lists them ("Empty zipfile." for none).
QStringList namesByUnzip(const QString &archive) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    unzip.waitForFinished();
    // Both streams are joined so that the remark about an empty archive is found whichever one
    // unzip writes it to.
    const QString said = QString::fromUtf8(unzip.readAllStandardOutput() + unzip.readAllStandardError());
    // An empty archive also ends with a non-zero code, so it is told apart by its message; leaving
    // off the first letter matches "Empty" and "empty". Any other failure comes back as a one-item
    // list, so the comparison that fails shows what unzip said.
    if (unzip.exitCode() != 0)
        return said.contains(QLatin1String("mpty zipfile")) ? QStringList() : QStringList{said};
    QStringList names = said.split(u'\n', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

} // namespace

// Each test gets a fresh archive, session and window from init(). Message boxes go to a hook that
// records the request in asked and replies with answer, so a test selects rows, runs the command,
// then checks asked, the archive on disk and the list.
class TestDeleteCommand : public QObject {
    Q_OBJECT
    kztest::MainWindowFixture fx;
    // Declared before the window built on it, so the window is destroyed first. Between tests
    // cleanup() resets the window, so init() can replace the session with no window left on the
    // old one.
    std::unique_ptr<ArchiveSession> session;
    std::unique_ptr<frmKZip> w;
    std::unique_ptr<QTemporaryDir> work;
    QList<MessageRequest> asked;
    // The hook reads this at the moment of the question, so a test may change it after init(),
    // which sets it back to Yes.
    QMessageBox::StandardButton answer = QMessageBox::Yes;

    QString archive() const { return work->filePath(QStringLiteral("backup.zip")); }

    // Goes through the rows, so the order of the names does not matter; a name without a row is
    // passed over silently.
    void select(const QStringList &names) {
        for (int i = 0; i < w->lvZip->ItemCount(); ++i)
            if (names.contains(w->lvZip->StoredName(i)))
                w->lvZip->SetSelected(i, true);
    }
    // Everything shown except questions, so a test can count reports whether or not the question
    // came first.
    QStringList warnings() const {
        QStringList texts;
        for (const MessageRequest &r : asked)
            if (r.icon != QMessageBox::Question)
                texts << r.text;
        return texts;
    }

private slots:
    void initTestCase() {
        SetUnzipLibraryPath(QStringLiteral(KZ_BUILD_DIR "/libunzip32.so"));
        SetZipLibraryPath(QStringLiteral(KZ_BUILD_DIR "/libzip32.so"));
    }

    void init() {
        fx.setUp();
        work = std::make_unique<QTemporaryDir>();
        // Makes docs and docs/sub before the loop writes files into them.
        QDir(work->path()).mkpath(QStringLiteral("docs/sub"));
        QStringList args = {"-q", "backup.zip"};
        for (const QString &name : kStored) {
            if (!name.endsWith(u'/'))
                kztest::writeFile(work->filePath(name), ("content of " + name).toUtf8());
            // Folders are passed without their slash. As zip runs without -r, "docs" adds just the
            // entry "docs/" and not what is below it, so the seven arguments give the seven
            // entries of kStored.
            args << (name.endsWith(u'/') ? name.chopped(1) : name);
        }
        QVERIFY(kztest::runTool("zip", args, work->path()));
        asked.clear();
        answer = QMessageBox::Yes;
        // Installed before the window exists, so a box shown while it loads is recorded too
        // instead of waiting for a click.
        SetMessageBoxHook([this](const MessageRequest &request) {
            asked << request;
            return request.icon == QMessageBox::Question ? answer : QMessageBox::Ok;
        });
        session = std::make_unique<ArchiveSession>();
        w = std::make_unique<frmKZip>(*session);
        QVERIFY(w->Load({archive()}));
        w->resize(1024, 768);
        QCOMPARE(storedNames(w->lvZip), kStored);
    }

    // The window goes first, while the hook, the fixture and the folder holding its archive are
    // still there.
    void cleanup() {
        w.reset();
        SetMessageBoxHook({});
        fx.tearDown();
        work.reset();
    }

    // The rows selected, the question, what stays and the row selected afterwards.
    void selection_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("selectedAfter");
        QTest::newRow("one file") << QStringList{"docsfile.txt"} << "Delete 1 entry from backup.zip?"
                                  << QStringList{"a.txt",     "docs/",          "docs/x.txt",
                                                 "docs/sub/", "docs/sub/y.txt", "z.txt"}
                                  << QStringList{"z.txt"};
        // Rows 0 and 3 go. The selection moves to the row after the first deleted one, "docs/",
        // not to "docs/sub/", which followed the last.
        QTest::newRow("two files apart")
            << QStringList{"a.txt", "z.txt"} << "Delete 2 entries from backup.zip?"
            << QStringList{"docs/", "docs/x.txt", "docs/sub/", "docs/sub/y.txt", "docsfile.txt"}
            << QStringList{"docs/"};
        // "docsfile.txt" shares the folder's first letters, not the folder.
        QTest::newRow("folder row") << QStringList{"docs/"} << "Delete 4 entries from backup.zip?"
                                    << QStringList{"a.txt", "docsfile.txt", "z.txt"}
                                    << QStringList{"docsfile.txt"};
        // The file is selected itself and also lies below the selected folder, yet counts once: 2
        // entries, not 3. They leave rows 4 and 6, and "docs/x.txt" moves up to row 4.
        QTest::newRow("folder row and a file below it")
            << QStringList{"docs/sub/", "docs/sub/y.txt"} << "Delete 2 entries from backup.zip?"
            << QStringList{"a.txt", "docs/", "docs/x.txt", "docsfile.txt", "z.txt"}
            << QStringList{"docs/x.txt"};
        // Nothing follows it: the row before it is selected.
        QTest::newRow("the last row")
            << QStringList{"docs/sub/y.txt"} << "Delete 1 entry from backup.zip?"
            << QStringList{"a.txt", "docs/", "docs/x.txt", "docs/sub/", "docsfile.txt", "z.txt"}
            << QStringList{"docs/x.txt"};
        // "docs/" already covers three of the other names; the question still counts each entry
        // once, and no row is left to select.
        QTest::newRow("everything") << kStored << "Delete 7 entries from backup.zip?" << QStringList{}
                                    << QStringList{};
    }
    void selection() {
        QFETCH(QStringList, selected);
        QFETCH(QString, question);
        QFETCH(QStringList, left);
        QFETCH(QStringList, selectedAfter);
        // The rows above list what stays in any order; both lists it is compared with are sorted.
        left.sort();
        // By directory, then name: a.txt, docs/, docsfile.txt, z.txt, docs/sub/, docs/x.txt, docs/sub/y.txt.
        w->lvZip->SetSortKey(4);
        select(selected);
        // Drops what loading reported, so the first number below comes from the command. value(0)
        // gives an empty string if there is none, which fails the comparison instead of reading
        // past the end.
        fx.sink.numbers.clear();

        w->DeleteCommand();

        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].icon, QMessageBox::Question);
        QCOMPARE(asked[0].text, question);
        QCOMPARE(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(namesByUnzip(archive()), left);
        QCOMPARE(storedNames(w->lvZip), left);
        QCOMPARE(selectedNames(w->lvZip), selectedAfter);
        QCOMPARE(fx.sink.numbers.value(0).left(1), QStringLiteral("1")); // the command's "10" or "11"
    }

    void everythingLeavesAnArchiveUnzipCallsEmpty() {
        select(kStored);
        w->DeleteCommand();
        // The archive stays as a file with no entries; it is not removed with its last entry.
        QVERIFY(QFileInfo(archive()).isFile());
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), archive()});
        unzip.waitForFinished();
        const QString said = QString::fromUtf8(unzip.readAllStandardOutput() + unzip.readAllStandardError());
        QVERIFY2(said.contains(QLatin1String("zipfile is empty")), qPrintable(said));
        QCOMPARE(warnings(), QStringList());
        QCOMPARE(w->lvZip->ItemCount(), 0);
    }

    // The real box: No is its default, so Enter keeps the entries.
    void enterOnTheQuestionKeepsTheEntries() {
        SetMessageBoxHook({});
        const QByteArray before = kztest::readFile(archive());
        select({"a.txt"});
        bool noIsDefault = false;
        QString text;
        // Set before the command, which does not return while the box is open; the timer fires in
        // the box's own event loop. If no message box is up, text stays empty and the comparison
        // below fails.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The box is read before the key press that closes it.
            text = box->text();
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Return);
        });
        w->DeleteCommand();
        QCOMPARE(text, QStringLiteral("Delete 1 entry from backup.zip?"));
        QVERIFY(noIsDefault);
        QCOMPARE(kztest::readFile(archive()), before);
        QCOMPARE(storedNames(w->lvZip), kStored);
    }

    void noKeepsTheEntries() {
        answer = QMessageBox::No;
        const QByteArray before = kztest::readFile(archive());
        select({"docs/"});
        w->DeleteCommand();
        QCOMPARE(asked.size(), 1);
        // Compared byte for byte, so even a rewrite that kept the same entries would show if it
        // changed a byte.
        QCOMPARE(kztest::readFile(archive()), before);
        QCOMPARE(storedNames(w->lvZip), kStored);
    }

    void nothingSelectedAsksNothing() {
        w->DeleteCommand();
        // Neither a question nor a warning, as the hook records both.
        QCOMPARE(asked.size(), 0);
    }

    // One message box that says why; the archive and the list as they were.
    void refused_data() {
        // "read-only" takes away the write permission in refused(); the other value takes the
        // lock. The second column is a part of the message expected.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("says");
        QTest::newRow("read-only") << "read-only"
                                   << "read-only";
        QTest::newRow("locked by another program") << "locked"
                                                   << "in use by another program";
    }
    void refused() {
        QFETCH(QString, obstacle);
        QFETCH(QString, says);
        qputenv("KZ_LOCK_WAIT_MS", "200");
        // Declared outside the branch so that the descriptor, and the lock with it, lasts through
        // the command. It stays empty in the read-only case.
        kzrecover::UniqueFd holder;
        if (obstacle == "read-only") {
            QVERIFY(QFile::setPermissions(archive(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        } else {
            // O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor and
            // holding the file open.
            holder.reset(::open(QFile::encodeName(archive()).constData(), O_RDWR | O_CLOEXEC));
            QVERIFY(kzrecover::tryLockArchive(holder.get(), kzrecover::LockKind::Exclusive));
        }
        const QByteArray before = kztest::readFile(archive());
        select({"a.txt"});
        w->DeleteCommand();
        qunsetenv("KZ_LOCK_WAIT_MS");
        // Only the reports count here; a question asked before the refusal is not one of them.
        const QStringList said = warnings();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains(says), qPrintable(said[0]));
        QVERIFY2(said[0].contains("backup.zip"), qPrintable(said[0]));
        QCOMPARE(kztest::readFile(archive()), before);
        QCOMPARE(storedNames(w->lvZip), kStored);
    }

    // The Delete key in the list deletes, and the keys stay in the list for the next row.
    void deleteKeyKeepsTheKeysInTheList() {
        // Key focus needs a shown, active window, so the test waits for that before it gives the
        // view the focus.
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        select({"a.txt"});
        w->lvZip->CurrentView()->setFocus();
        QTest::keyClick(w->lvZip->CurrentView(), Qt::Key_Delete);
        QCOMPARE(asked.size(), 1);
        QVERIFY(!namesByUnzip(archive()).contains("a.txt"));
        // Any widget inside the list will do, since the focus may be on a child of it.
        QVERIFY(w->lvZip->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(w->lvZip->SelectedCount(), 1);
    }

    // The list's menu ends in a separator and Delete, which acts on the selection.
    void contextMenuEntry() {
        const QList<QAction *> actions = frmMenu::instance()->mnulv->actions();
        // Checked first because the next line indexes the second action from the end.
        QVERIFY(actions.size() >= 2);
        QVERIFY(actions[actions.size() - 2]->isSeparator());
        QAction *remove = actions.last();
        // Drops a shortcut after a tab and the mnemonic mark, so a text such as "&Delete\tDel"
        // compares as "Delete".
        QCOMPARE(remove->text().section(u'\t', 0, 0).remove(u'&'), QStringLiteral("Delete"));
        select({"z.txt"});
        w->lvZip->MouseUp(Qt::RightButton, QPoint(10, 10));
        // Checked before the trigger, because a disabled QAction ignores trigger() and the test
        // would then fail only at the missing question.
        QVERIFY(remove->isEnabled());
        frmMenu::instance()->mnulv->hide();
        remove->trigger();
        QCOMPARE(asked.size(), 1);
        QVERIFY(!namesByUnzip(archive()).contains("z.txt"));
    }
};

KZ_TEST_MAIN(TestDeleteCommand)
#include "tst_deletecommand.moc"
