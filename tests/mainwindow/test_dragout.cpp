// Drags out of the list, short of the drag itself (which the end-to-end drag test makes with the
// pointer): what a selection takes out, the password asked before a drag, how staged files are put in
// place beside what is there, and the drag folders of runs that are gone.
#include "mainwindow/DragFolders.h"
#include "mainwindow/DragOut.h"
#include "mainwindow/ZipListView.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/modTools.h"
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using kztest::readFile;
using kztest::writeFile;

namespace {

// Every file and folder below root by its relative path: a folder as "/", a file as its bytes.
QMap<QString, QByteArray> treeOf(const QString &root) {
    // The map sorts by path, so the order in which the iterator meets the entries, which Qt leaves
    // open, does not reach a comparison. Hidden entries are walked too, so a leftover dot file
    // shows up as a difference.
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The key has no trailing slash even for a folder: docs/sub is stored as "docs/sub" with
        // the value "/". treeFrom has to build its keys the same way.
        tree.insert(QDir(root).relativeFilePath(path),
                    it.fileInfo().isDir() ? QByteArray("/") : readFile(path));
    }
    return tree;
}

// "path=content" makes a file, "path/" a folder.
void makeTree(const QString &root, const QStringList &items) {
    // Made before the loop, so an empty list still leaves an empty root folder, as for the target
    // of the row with nothing there.
    QDir().mkpath(root);
    for (const QString &item : items) {
        // The ending is tested before the = is looked for, so an item whose content ends in a
        // slash would be made as a folder.
        if (item.endsWith(u'/'))
            QDir().mkpath(root + u'/' + item);
        else
            writeFile(root + u'/' + item.section(u'=', 0, 0), item.section(u'=', 1).toUtf8());
    }
}

// Builds the map treeOf should give for such items, without touching the disk. Parent folders are
// not filled in: docs/x=new alone yields no entry for docs, which treeOf would report, so an
// expected list has to name its folders too.
QMap<QString, QByteArray> treeFrom(const QStringList &items) {
    QMap<QString, QByteArray> tree;
    for (const QString &item : items) {
        // docs/ becomes the key "docs" with the value "/", the form treeOf gives a folder.
        if (item.endsWith(u'/'))
            tree.insert(item.chopped(1), "/");
        else
            tree.insert(item.section(u'=', 0, 0), item.section(u'=', 1).toUtf8());
    }
    return tree;
}

} // namespace

class DragOutTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // The list is built on the session's model, so session is declared before window. Members
        // are destroyed in reverse, and the window takes its child list down while the model still
        // stands.
        ArchiveSession session;
        QWidget window;
        ZipListView *list = nullptr;
        DragFolders folders;
        DragOut *drag = nullptr;

        // The rows in this order; names ending in "*" are encrypted.
        explicit Fixture(const QStringList &names) {
            // No file is made at this path. It is what the plan names as its archive and what a
            // password is remembered for.
            session.SetPath(QStringLiteral("/archives/some.zip"));
            list = new ZipListView(&window, &session.Model());
            std::vector<ArchiveModel::Entry> entries;
            // Each name is a copy because the star is cut off it: "secret.txt*" becomes the entry
            // secret.txt with encrypted set.
            for (QString name : names) {
                ArchiveModel::Entry entry;
                entry.encrypted = name.endsWith(u'*');
                if (entry.encrypted)
                    name.chop(1);
                entry.storedName = name;
                entries.push_back(entry);
            }
            list->AddEntries(std::move(entries));
            drag = new DragOut(session, list, folders, &window);
        }
        // Sets each row on or off, so nothing of an earlier selection stays. Stored names are
        // compared whole, a folder with its slash; a name that is not in the list is passed over
        // silently.
        void select(const QStringList &names) {
            for (int i = 0; i < list->ItemCount(); ++i)
                list->SetSelected(i, names.contains(list->StoredName(i)));
        }
    };

private slots:
    // The hook set in passwordBeforeTheDrag holds references to that test's locals. Qt Test runs
    // this after a failed test as well, so no later prompt calls into variables that are gone.
    void cleanup() { SetTextHook({}); }

    void planSelection_data() {
        QTest::addColumn<QStringList>("selected");
        // Compared in the order the plan gives them, while entries and encrypted are sorted first
        // and so have to be written here in sorted order.
        QTest::addColumn<QStringList>("items");   // bare names, a folder with "/"
        QTest::addColumn<QStringList>("entries"); // what is extracted
        QTest::addColumn<QStringList>("encrypted");
        QTest::newRow("a file goes by its bare name") << QStringList{"docs/sub/y.txt"} << QStringList{"y.txt"}
                                                      << QStringList{"docs/sub/y.txt"} << QStringList{};
        QTest::newRow("a folder row takes everything below it")
            << QStringList{"docs/"} << QStringList{"docs/"}
            << QStringList{"docs/", "docs/sub/", "docs/sub/y.txt", "docs/x.txt"} << QStringList{"docs/x.txt"};
        // A row reached twice, by its own selection and through docs/, is extracted once:
        // docs/sub/y.txt appears a single time. docs/x.txt counts as encrypted though its own row
        // is not selected.
        QTest::newRow("rows inside a selected folder go with the folder")
            << QStringList{"a.txt", "docs/sub/", "docs/sub/y.txt", "docs/"} << QStringList{"a.txt", "docs/"}
            << QStringList{"a.txt", "docs/", "docs/sub/", "docs/sub/y.txt", "docs/x.txt"}
            << QStringList{"docs/x.txt"};
        // The slash has to take part in the match. Going by "doc" alone would also bring in
        // docs/x.txt.
        QTest::newRow("a folder whose name starts another's takes only its own")
            << QStringList{"doc/"} << QStringList{"doc/"} << QStringList{"doc/", "doc/z.txt"}
            << QStringList{};
    }
    void planSelection() {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, items);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, encrypted);
        Fixture f({"a.txt", "doc/", "doc/z.txt", "docs/", "docs/sub/", "docs/sub/y.txt", "docs/x.txt*"});
        f.select(selected);
        const DragPlan plan = f.drag->PlanSelection();
        QStringList names;
        // bareName carries no slash for a folder, so the flag is turned back into one to match the
        // items column.
        for (const DraggedItem &item : plan.items)
            names << item.bareName + (item.folder ? QStringLiteral("/") : QString());
        QCOMPARE(names, items);
        // In whatever order the listing holds them.
        QStringList extracted = plan.entries, locked = plan.encrypted;
        extracted.sort();
        locked.sort();
        QCOMPARE(extracted, entries);
        QCOMPARE(locked, encrypted);
        QCOMPARE(plan.archive, QStringLiteral("/archives/some.zip"));
    }

    // The password is asked before any drag and remembered for the archive; Cancel remembers none, so
    // the next press asks again.
    void passwordBeforeTheDrag() {
        Fixture f({"a.txt", "secret.txt*"});
        f.select({"a.txt", "secret.txt"});
        QStringList asked;
        // Empty stands for Cancel. The hook reads this variable by reference, so changing it
        // between the two calls of Start changes the reply.
        std::optional<QString> answer;
        SetTextHook([&](const QString &, const QString &prompt) {
            asked << prompt;
            return answer;
        });
        f.drag->Start();
        // One prompt for the whole selection, naming the encrypted entry and not a.txt, which
        // needs no password.
        QCOMPARE(asked, QStringList{"Password for secret.txt:"});
        QVERIFY(!f.drag->KnownPassword(f.session.Path()));
        // The ä makes the encoding count: the remembered bytes have to be those of toLocal8Bit,
        // which plain ASCII would not tell from other encodings.
        answer = QStringLiteral("pässword");
        f.drag->Start();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(f.drag->KnownPassword(f.session.Path()), std::optional<QByteArray>(answer->toLocal8Bit()));
        QVERIFY(!f.drag->KnownPassword(QStringLiteral("/archives/other.zip")));
    }

    void placeTree_data() {
        QTest::addColumn<QStringList>("staged");
        QTest::addColumn<QStringList>("there");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QStringList>("after");
        // The answer is false here and the tree still moves, since nothing is in the way to ask
        // about.
        QTest::newRow("nothing there: the tree moves whole")
            << QStringList{"docs/", "docs/x=new"} << QStringList{} << false
            << QStringList{"docs/", "docs/x=new"};
        QTest::newRow("a folder there is merged into")
            << QStringList{"docs/x=new", "docs/sub/y=new"} << QStringList{"docs/mine=kept"} << false
            << QStringList{"docs/", "docs/mine=kept", "docs/sub/", "docs/sub/y=new", "docs/x=new"};
        QTest::newRow("an existing file is replaced when allowed")
            << QStringList{"docs/x=new"} << QStringList{"docs/x=old"} << true
            << QStringList{"docs/", "docs/x=new"};
        QTest::newRow("an existing file stays when not")
            << QStringList{"docs/x=new"} << QStringList{"docs/x=old"} << false
            << QStringList{"docs/", "docs/x=old"};
        // Saying yes does not help: docs/x is a folder in the target, so the staged file is left
        // out and keep survives. The callback must not even be asked, as the check in placeTree
        // finds no docs/x=old in this row.
        QTest::newRow("a file never replaces a folder")
            << QStringList{"docs/x=new"} << QStringList{"docs/x/keep=kept"} << true
            << QStringList{"docs/", "docs/x/", "docs/x/keep=kept"};
        QTest::newRow("a folder never replaces a file")
            << QStringList{"docs/x/y=new"} << QStringList{"docs/x=old"} << true
            << QStringList{"docs/", "docs/x=old"};
    }
    void placeTree() {
        QFETCH(QStringList, staged);
        QFETCH(QStringList, there);
        QFETCH(bool, replace);
        QFETCH(QStringList, after);
        QTemporaryDir work;
        makeTree(work.filePath("staged"), staged);
        makeTree(work.filePath("target"), there);
        QStringList asked;
        // The callback gets the path in the target. Relative to work it reads target/docs/x, and
        // the check below cuts the seven characters of target/ before it looks for docs/x=old.
        PlaceTree(work.filePath("staged/docs"), work.filePath("target/docs"), [&](const QString &path) {
            asked << QDir(work.path()).relativeFilePath(path);
            return replace;
        });
        QCOMPARE(treeOf(work.filePath("target")), treeFrom(after));
        // Only files that are in the way are asked about.
        for (const QString &path : asked)
            QVERIFY2(there.contains(path.mid(7) + u'=' + QStringLiteral("old")), qPrintable(path));
    }

    // A run's drag folder stays while the run lives (its lock is held) and goes with End; one whose run
    // is gone goes at the next start, whatever it holds.
    void dragFoldersOfEndedRuns() {
        // The listing at the end allows one name in this root, so it must hold nothing at the
        // start but folders of ended runs.
        const QString root = DragFoldersRoot();
        DragFolders living;
        const QString folder = living.NewDragFolder();
        QVERIFY(!folder.isEmpty());
        QVERIFY(folder.startsWith(root + QStringLiteral("/run-")));
        writeFile(folder + "/docs/x.txt", "dragged\n");
        // Made by hand with no lock held on it, which is how the folder of a run that is gone
        // looks. The hidden folder inside shows that the removal reaches dot entries as well.
        makeTree(root + "/run-gone01", {"1/a.txt=left", "1/.kazmo-drag-abcdef/half=written"});
        // The name does not start with run-, so the clearing has to leave it alone although it
        // lies in the same root.
        writeFile(root + "/kept-by-user.txt", "not a run's\n");

        RemoveEndedDragFolders();
        QVERIFY(!QFileInfo::exists(root + "/run-gone01"));
        QCOMPARE(readFile(folder + "/docs/x.txt"), QByteArray("dragged\n"));
        QCOMPARE(readFile(root + "/kept-by-user.txt"), QByteArray("not a run's\n"));

        living.RemoveAll();
        QVERIFY(!QFileInfo::exists(folder));
        // Hidden entries are listed too, so a lock file left behind by either run would fail here.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"kept-by-user.txt"});
        QFile::remove(root + "/kept-by-user.txt");
    }
};

// The Q_OBJECT class is declared in this .cpp, so moc's output is included below, after the class
// it describes.
KZ_TEST_MAIN(DragOutTest)
#include "test_dragout.moc"
