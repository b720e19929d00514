// The archive listing: the entry rows, byte sizes, the title, the view switch, the failure paths, the
// icon cache and the recent files, listed through the real unzip engine from archives made here.
#include "tests/common/QtFiles.h"
#include "tests/common/TestEnv.h"

#include "engine/ListEntryCallback.h"
#include "engine/ListedRecords.h"
#include "engine/UnzipBridge.h"
#include "mainwindow/ArchiveListing.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/modKZip.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"
#include "support/modTools.h"

#include <QLabel>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// Stands in for the sound output and keeps only the file names, in the order played, so a test can
// compare with "snd13.wav" whatever the program folder is. init() empties the list before each
// test.
class RecordingSink : public SoundSink {
public:
    void play(const QString &path) override { played.append(QFileInfo(path).fileName()); }
    QStringList played;
};

// One entry to be written into a fixture archive. The date runs year, month, day, hour, minute,
// second, and an entry given by name alone is a 0-byte file of 22 April 1998, 9:05.
struct FixtureEntry {
    QString name;
    qint64 size = 0;
    QList<int> date = {1998, 4, 22, 9, 5, 0};
};

using kztest::readFile;
using kztest::runTool;
using kztest::writeFile;

QList<FixtureEntry> namedEntries(int count, const QString &ext = "txt") {
    QList<FixtureEntry> list;
    for (int i = 0; i < count; ++i)
        list.append({QString("f%1.%2").arg(i).arg(ext)});
    return list;
}

} // namespace

// All tests share one window, list and session, so a test starts with whatever archive the last
// one listed; only what init() resets is fresh. A test that provokes message boxes must clear
// m_messages itself, because cleanup() requires it to be empty after each test.
class tst_listing : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    RecordingSink m_sink;
    ArchiveSession m_session; // the open archive; the list shows its listing
    // Owns the two labels and the list as child widgets. It must go before m_session, whose model
    // the list points to; cleanupTestCase sees to that.
    QWidget *m_window = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    ZipListView *m_list = nullptr;
    // Counts up across all tests, so each call of archive() writes a new file: a1.zip, a2.zip and
    // so on.
    int m_archives = 0;
    QStringList m_messages;       // message boxes shown, by their text
    bool m_cursorWasGone = false; // no hourglass while the last box was shown

    ListingTarget target() { return {&m_session, m_window, m_title, m_status, m_list}; }
    // Writes an archive whose entries really hold as many zero bytes as their size says, and
    // returns its path. An empty string means that the archive could not be made; entryRow and
    // rowsMatchTheLinePath check for it.
    QString archive(const QList<FixtureEntry> &entries) {
        const QString path = m_dir.filePath(QString("a%1.zip").arg(++m_archives));
        QList<kztest::ArchiveEntry> zeros;
        for (const FixtureEntry &e : entries)
            zeros.append({e.name, QByteArray(e.size, '\0'), {}, e.date});
        if (!kztest::makeArchive(path, zeros))
            return QString();
        return path;
    }
    // The rows of the list by stored name, in listing order of the names given.
    int rowOf(const QString &storedName) const {
        // Takes the first match, so of several entries with one name the later ones cannot be
        // reached this way; duplicateNamesBothListed goes by position instead. A missing name
        // gives -1.
        for (int i = 0; i < m_list->ItemCount(); ++i)
            if (m_list->StoredName(i) == storedName)
                return i;
        return -1;
    }
    // The rows as the engine's listing lines and their facts give them, one per line.
    std::vector<ArchiveModel::Entry> rowsOfTheLines(const QString &path) {
        ClearListing();
        NamesRecord()[0] = QString();
        ExclusionRecord()[0] = QStringLiteral("");
        const std::optional<int> result = RunUnzip(path, QString(), 1, 0, 1, 1, 0, 0);
        std::vector<ArchiveModel::Entry> rows;
        if (result != 0)
            return rows;
        std::vector<ListedEntry> &facts = ListedEntries();
        const std::vector<QStringView> lines =
            ListingLines(ListingText(), ListingLineTerminator(), facts.size());
        // Line i and fact i belong to the same entry only if both counts agree. Otherwise no rows
        // are returned, and the caller's check of the row count fails instead of comparing shifted
        // rows.
        if (lines.size() == facts.size())
            for (size_t i = 0; i < lines.size(); ++i)
                rows.push_back(EntryOfLine(lines[i], &facts[i]));
        // The lines are views into the listing text and each fact is passed by address, so the
        // clear has to wait until the rows are built.
        ClearListing();
        return rows;
    }
    // One entry handed over as the list takes it, as a record: day 22, 9:05.
    static std::unique_ptr<ArchiveModel> modelOfRecord(quint64 size, unsigned month, unsigned year,
                                                       QByteArray &name) {
        // While the sink is set, the callback's entry goes into records. The sink is a plain
        // pointer to this local, so it is taken back before the records are moved on and the
        // function ends.
        ListedRecords records;
        ListingRecordSink() = &records;
        ListEntryCallback(size, 1, 0, month, 22, year, 9, 5, 0, name.data(), nullptr, 0, 0);
        ListingRecordSink() = nullptr;
        auto model = std::make_unique<ArchiveModel>();
        model->AddRecords(std::move(records));
        return model;
    }
    // A small archive of names of one kind, made here.
    QString fixtureOfKind(const QString &kind) {
        // The kind has to match one of the strings compared here; anything else, "damaged lines"
        // included, takes the last branch. The path returned is empty if the archive could not be
        // made.
        const QList<int> d98 = {1998, 4, 22, 9, 5, 0};
        QList<FixtureEntry> entries;
        if (kind == "UTF-8 names") {
            entries = {{QString::fromUtf8("Übersicht/naïve ä.txt"), 3},
                       {QString::fromUtf8("日本語/ファイル.txt"), 1500, {2005, 1, 5, 0, 7, 0}},
                       {QString::fromUtf8("emoji/😀 smile.png"), 0},
                       {QString::fromUtf8("Ärger.TXT"), 1},
                       {QString::fromUtf8("ärger.txt"), 1}};
        } else if (kind == "CP437 names") {
            // Written with stand-ins of the same length, then given their code page 437 bytes.
            entries = {{"caf_.txt", 1}, {"dir_x/na_ve.doc", 2, {1981, 12, 31, 12, 30, 0}}, {"plain.txt", 3}};
        } else if (kind == "Zip64") {
            // More entries than the classic end record can count.
            const QStringList types = {"txt", "c", "png"};
            // That record's count has 16 bits and ends at 65535. Types and dates cycle, so the
            // sort orders meet both differences and ties, and days stop at 28 to be valid in each
            // month. The last entry, i = 65599, is z/e65599.c of 24 August 2019, 7:19.
            for (int i = 0; i < 65600; ++i)
                entries.append({QString("z/e%1.%2").arg(i, 5, 10, QChar('0')).arg(types[i % 3]),
                                0,
                                {1980 + i % 40, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0}});
        } else if (kind == "folders") {
            entries = {{"docs/", 0},      {"docs/sub/", 0}, {"docs/sub/readme.txt", 1234},
                       {"docs/a.TXT", 0}, {"z/", 0},        {"B/c", 0}};
        } else {
            // Names the 80-column lines cut, break or cannot take apart.
            entries = {{"a\r\nb.txt", 1},
                       {"line\nbreak 12 3.txt", 2},
                       {"my  file   x.txt", 0},
                       {"photos 2023/img 12.png", 7},
                       {"long/" + QString(60, 'n') + ".txt", 0},
                       {"d/" + QString(300, 'h') + ".txt", 0},
                       {"2024/report", 0},
                       {"  lead.txt", 0},
                       {"trail .txt ", 0},
                       {QString(49, 'x') + QString::fromUtf8("é.txt"), 0},
                       {"zero date.bin", 5, {1980, 1, 1, 0, 0, 0}}};
        }
        for (FixtureEntry &e : entries)
            if (e.date == FixtureEntry().date)
                e.date = d98;
        const QString path = archive(entries);
        // replace() changes each occurrence, which covers the name in the local header and again
        // in the central directory. One byte takes the place of one, so stored lengths and offsets
        // stay right, and the CRC covers only the contents. The hex escapes end where they should
        // because the characters after them, ".", "x" and "v", are no hex digits.
        if (kind == "CP437 names" && !path.isEmpty()) {
            QByteArray bytes = readFile(path);
            bytes.replace("caf_.txt", "caf\x82.txt")
                .replace("dir_x/", "dir\x81x/")
                .replace("na_ve", "na\x8bve");
            writeFile(path, bytes);
        }
        return path;
    }
    // Brings the icon cache to a known start: position 1 holds the type "com", and tmp.com is the
    // only probe file in the program folder. The icon tests count on this when they expect "txt"
    // at position 2. init() calls it, so no test sees the types another one added.
    void primeIconCache() {
        ClearIconCache();
        const QString folder = AddBackslash(ProgramFolder());
        for (const QString &old : QDir(folder).entryList({"tmp.*"}, QDir::Files))
            QFile::remove(folder + old);
        QFile probe(folder + "tmp.com");
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.write("probe\n");
        probe.close();
        ProbeFileName() = "tmp.com";
        GetIconKeys(folder + "tmp.com");
    }

private slots:
    void initTestCase() {
        // The expected texts depend on the locale: "1,023 Byte", "1.5 MByte" and "4/22/98" are the
        // US forms.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(m_dir.isValid());
        const QString program = m_dir.filePath("Program");
        QDir().mkpath(program);
        SetProgramFolder(program);
        for (const char *n : {"snd13.wav", "snd14.wav"}) {
            QFile f(program + "/" + n);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        SetSoundSink(&m_sink);
        SetPlaySoundsOption([] { return true; });
        SetUnzipLibraryPath(KZ_UNZIP_LIBRARY);
        // The hook records the text of each box. At that moment it also notes whether an override
        // cursor is set, because failures() requires the hourglass to be gone before a box is
        // shown.
        SetMessageHook([this](QMessageBox::Icon, const QString &text) {
            m_messages << text;
            m_cursorWasGone = !QGuiApplication::overrideCursor();
        });
        m_window = new QWidget;
        m_title = new QLabel("Untitled", m_window);
        m_title->resize(400, 30);
        m_status = new QLabel(m_window);
        // The list gets the session's own model, so what ViewZip puts into the session is what the
        // list shows.
        m_list = new ZipListView(m_window, &m_session.Model());
        m_list->SetStatusLabel(m_status);
        // viewSwitch checks isVisible(), which is false for a child of a hidden window.
        m_window->show();
    }
    void cleanupTestCase() {
        // Deletes the labels and the list with it. The sink and the hook refer to this object, so
        // they are taken off before it is destroyed.
        delete m_window;
        SetSoundSink(nullptr);
        SetMessageHook({});
    }
    void init() {
        primeIconCache();
        m_sink.played.clear();
        // ViewZip may switch the view by the number of entries, so each test begins again with
        // large icons and the sort by name.
        m_list->SetView(ZipListView::lvwIcon);
        m_list->SetSortKey(0);
        UnzipMessageBuffer().clear();
        // The "noengine" row of failures() points this at a missing file, and the next test needs
        // the real engine again.
        SetUnzipLibraryPath(KZ_UNZIP_LIBRARY);
        m_messages.clear();
    }
    // Listings of readable archives say nothing.
    void cleanup() { QCOMPARE(m_messages, QStringList()); }

    // --- Rows ---------------------------------------------------------------------------------------

    void entryRow_data() {
        // RSize pads the size with zeros to ten digits and RDate puts the year first. Compared as
        // text, both order by value, which the displayed forms do not: "2 KByte" would come after
        // "12 MByte".
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<int>>("date");
        QTest::addColumn<QStringList>("texts"); // Name, Size, Date, Time, Directory, RSize, RDate
        const QList<int> d98 = {1998, 4, 22, 9, 5, 0};
        QTest::newRow("docs/sub/readme.txt") << "docs/sub/readme.txt" << qint64(1234) << d98
                                             << QStringList{"readme.txt", "1 KByte",    "4/22/98",   "9:05",
                                                            "docs/sub/",  "0000001234", "1998/04/22"};
        QTest::newRow("root entry") << "readme.txt" << qint64(0) << d98
                                    << QStringList{"readme.txt", "0 Byte",     "4/22/98",   "9:05",
                                                   "",           "0000000000", "1998/04/22"};
        QTest::newRow("year 81, afternoon")
            << "a.txt" << qint64(1023) << QList<int>{1981, 12, 31, 12, 30, 0}
            << QStringList{"a.txt", "1,023 Byte", "12/31/81", "12:30", "", "0000001023", "1981/12/31"};
        // Hour 0 is shown as a single digit, 0:07, while RDate pads month and day to two. 1536
        // bytes are 1.5 KByte, shown as 2.
        QTest::newRow("year 2005, one-digit day")
            << "a.txt" << qint64(1536) << QList<int>{2005, 1, 5, 0, 7, 0}
            << QStringList{"a.txt", "2 KByte", "1/5/05", "0:07", "", "0000001536", "2005/01/05"};
        QTest::newRow("one blank in the name")
            << "my file.txt" << qint64(1) << d98
            << QStringList{"my file.txt", "1 Byte", "4/22/98", "9:05", "", "0000000001", "1998/04/22"};
        QTest::newRow("run of blanks kept")
            << "dir/my  file   x.txt" << qint64(1) << d98
            << QStringList{"my  file   x.txt", "1 Byte",    "4/22/98", "9:05", "dir/",
                           "0000000001",       "1998/04/22"};
        QTest::newRow("2nd.txt") << "2nd.txt" << qint64(5) << d98
                                 << QStringList{"2nd.txt", "5 Byte",     "4/22/98",   "9:05",
                                                "",        "0000000005", "1998/04/22"};
        QTest::newRow("digit first, no dot")
            << "2024/report" << qint64(5) << d98
            << QStringList{"report", "5 Byte", "4/22/98", "9:05", "2024/", "0000000005", "1998/04/22"};
        QTest::newRow("blank before a digit")
            << "photos 2023/img 12.png" << qint64(7) << d98
            << QStringList{"img 12.png",   "7 Byte",     "4/22/98",   "9:05",
                           "photos 2023/", "0000000007", "1998/04/22"};
        const QString longName = QString("long/") + QString(60, 'n') + ".txt";
        // An 80-column line has 50 columns for the name, and this one has 69 characters with its
        // folder. The whole name must arrive all the same.
        QTest::newRow("name over 50 characters")
            << longName << qint64(3) << d98 << QStringList{QString(60, 'n') + ".txt",
                                                           "3 Byte",
                                                           "4/22/98",
                                                           "9:05",
                                                           "long/",
                                                           "0000000003",
                                                           "1998/04/22"};
        const QString hugeName = QString(300, 'h') + ".txt";
        QTest::newRow("name over 255 bytes")
            << "d/" + hugeName << qint64(3) << d98
            << QStringList{hugeName, "3 Byte", "4/22/98", "9:05", "d/", "0000000003", "1998/04/22"};
        QTest::newRow("non-ASCII name")
            << QString::fromUtf8("Übersicht/naïve ä.txt") << qint64(3) << d98
            << QStringList{QString::fromUtf8("naïve ä.txt"), "3 Byte",     "4/22/98",   "9:05",
                           QString::fromUtf8("Übersicht/"),  "0000000003", "1998/04/22"};
        QTest::newRow("folder entry")
            << "docs/sub/" << qint64(0) << d98
            << QStringList{"sub/", "0 Byte", "4/22/98", "9:05", "docs/", "0000000000", "1998/04/22"};
        QTest::newRow("folder in the root")
            << "docs/" << qint64(0) << d98
            << QStringList{"docs/", "0 Byte", "4/22/98", "9:05", "", "0000000000", "1998/04/22"};
        // The earliest date ZIP's DOS format can hold. The year must stay 1980, although a
        // two-digit 80 is read as 2080.
        QTest::newRow("ZIP zero date")
            << "a.txt" << qint64(1) << QList<int>{1980, 1, 1, 0, 0, 0}
            << QStringList{"a.txt", "1 Byte", "1/1/80", "0:00", "", "0000000001", "1980/01/01"};
        QTest::newRow("12 MB") << "big.bin" << qint64(12582912) << d98
                               << QStringList{"big.bin", "12 MByte",   "4/22/98",   "9:05",
                                              "",        "0012582912", "1998/04/22"};
    }
    // Each entry between two neighbours, so an entry that the line words misread would spoil them too.
    void entryRow() {
        QFETCH(QString, stored);
        QFETCH(qint64, size);
        QFETCH(QList<int>, date);
        QFETCH(QStringList, texts);
        const QString path = archive({{"before.txt", 1}, {stored, size, date}, {"zz after.txt", 2}});
        QVERIFY(!path.isEmpty());
        ViewZip(target(), path);
        QCOMPARE(m_list->ItemCount(), 3);
        const int row = rowOf(stored);
        QVERIFY(row >= 0);
        QCOMPARE(m_list->ItemKey(row), "lz" + stored);
        for (int sub = 0; sub < 7; ++sub)
            QCOMPARE(m_list->SubItem(row, sub), texts.at(sub));
        // Directory and name joined must give back the stored name without loss. This holds for a
        // folder entry too, where the last slash stays with the name: "docs/" and "sub/" for
        // "docs/sub/".
        QCOMPARE(m_list->SubItem(row, ArchiveModel::Directory) + m_list->SubItem(row, ArchiveModel::Name),
                 stored);
        QCOMPARE(m_list->SubItem(rowOf("before.txt"), 1), QString("1 Byte"));
        QCOMPARE(m_list->SubItem(rowOf("zz after.txt"), 0), QString("zz after.txt"));
    }

    // A two-digit year from the engine: up to 80 is in the 2000s (a listed 80 is 2080), 81 and later in
    // the 1900s. A four-digit year is taken as it is, whatever its last two digits.
    void yearPivot_data() {
        QTest::addColumn<int>("listedYear");
        QTest::addColumn<QString>("rdate");
        QTest::newRow("98") << 98 << "1998/04/22";
        QTest::newRow("81") << 81 << "1981/04/22";
        QTest::newRow("80") << 80 << "2080/04/22";
        QTest::newRow("05") << 5 << "2005/04/22";
        QTest::newRow("1980") << 1980 << "1980/04/22";
        QTest::newRow("2080") << 2080 << "2080/04/22";
        QTest::newRow("1998") << 1998 << "1998/04/22";
    }
    void yearPivot() {
        // Each year goes through both ways an entry can take, as a listing line with its facts and
        // as a record, and both must agree on the pivot: 98 becomes 1998, and 5 becomes 2005.
        QFETCH(int, listedYear);
        QFETCH(QString, rdate);
        ClearListing();
        QByteArray name("x.txt");
        ListEntryCallback(1, 1, 0, 4, 22, unsigned(listedYear), 9, 5, 0, name.data(), nullptr, 0, 0);
        const std::vector<QStringView> lines = ListingLines(ListingText(), ListingLineTerminator(), 1);
        QCOMPARE(lines.size(), size_t(1));
        ArchiveModel model;
        model.AddEntries({EntryOfLine(lines[0], &ListedEntries()[0])});
        QCOMPARE(model.SubItemText(0, ArchiveModel::RDate), rdate);
        ClearListing();
        const auto compact = modelOfRecord(1, 4, unsigned(listedYear), name);
        QCOMPARE(compact->SubItemText(0, ArchiveModel::RDate), rdate);
    }

    // Sizes the line's seven columns cannot hold, and an out-of-range month carried into the next year.
    void factsBeyondTheLine_data() {
        // The first size has eight digits. The texts come from the exact number: 10000000 /
        // 1048576 is 9.537, shown as 9.54, and 12345678901 / 1073741824 is 11.498, which rounds to
        // 11.50 and drops the zero. Month 13 of 98 is January 99.
        QTest::addColumn<quint64>("size");
        QTest::addColumn<unsigned>("month");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<QString>("rsize");
        QTest::addColumn<QString>("dateText");
        QTest::newRow("10,000,000 bytes") << quint64(10000000) << 4u << "9.54 MByte"
                                          << "0010000000"
                                          << "4/22/98";
        QTest::newRow("above 4 GiB") << quint64(5368709120ull) << 4u << "5 GByte"
                                     << "5368709120"
                                     << "4/22/98";
        QTest::newRow("11 digits") << quint64(12345678901ull) << 4u << "11.5 GByte"
                                   << "12345678901"
                                   << "4/22/98";
        QTest::newRow("month 13") << quint64(1) << 13u << "1 Byte"
                                  << "0000000001"
                                  << "1/22/99";
    }
    void factsBeyondTheLine() {
        QFETCH(quint64, size);
        QFETCH(unsigned, month);
        QFETCH(QString, sizeText);
        QFETCH(QString, rsize);
        QFETCH(QString, dateText);
        ClearListing();
        QByteArray name("big.iso");
        ListEntryCallback(size, 1, 0, month, 22, 98, 9, 5, 0, name.data(), nullptr, 0, 0);
        const std::vector<QStringView> lines = ListingLines(ListingText(), ListingLineTerminator(), 1);
        ArchiveModel model;
        // The facts go in with the line because they carry the exact size, which the line's text
        // alone could not give back.
        model.AddEntries({EntryOfLine(lines[0], &ListedEntries()[0])});
        QCOMPARE(model.SubItemText(0, ArchiveModel::Size), sizeText);
        QCOMPARE(model.SubItemText(0, ArchiveModel::RSize), rsize);
        QCOMPARE(model.SubItemText(0, ArchiveModel::Date), dateText);
        ClearListing();
        const auto compact = modelOfRecord(size, month, 98, name);
        QCOMPARE(compact->SubItemText(0, ArchiveModel::Size), sizeText);
        QCOMPARE(compact->SubItemText(0, ArchiveModel::RSize), rsize);
        QCOMPARE(compact->SubItemText(0, ArchiveModel::Date), dateText);
    }

    // The rows the list shows, made from the engine's per-entry records, against the rows the engine's
    // 80-column lines and their facts give for the same archive: every text of every row in every sort
    // order. The lines are what the list was built from before, so this shows nothing changed.
    void rowsMatchTheLinePath_data() {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"UTF-8 names", "CP437 names", "Zip64", "folders", "damaged lines"})
            QTest::newRow(kind) << kind;
    }
    void rowsMatchTheLinePath() {
        QFETCH(QString, kind);
        const QString path = fixtureOfKind(kind);
        QVERIFY(!path.isEmpty());
        ViewZip(target(), path);
        ArchiveModel fromLines;
        fromLines.AddEntries(rowsOfTheLines(path));
        ArchiveModel &shown = m_session.Model();
        // Without this check two empty models would agree, and a fixture that neither path can
        // read would pass.
        QVERIFY(shown.rowCount() > 0);
        QCOMPARE(shown.rowCount(), fromLines.rowCount());
        QCOMPARE(shown.LongestNameLength(), fromLines.LongestNameLength());
        // 7 is no column: it sorts by name.
        for (int key : {0, 1, 2, 3, 4, 5, 6, 7}) {
            // Both models are sorted anew and then compared by position, so entries with equal
            // sort values have to come out in the same order too.
            shown.SetSortKey(key);
            fromLines.SetSortKey(key);
            for (int row = 0; row < shown.rowCount(); ++row) {
                QCOMPARE(shown.Key(row), fromLines.Key(row));
                for (int sub = 0; sub < ArchiveModel::ColumnCount; ++sub)
                    QCOMPARE(shown.SubItemText(row, sub), fromLines.SubItemText(row, sub));
                QCOMPARE(shown.EntrySize(row), fromLines.EntrySize(row));
                QCOMPARE(shown.EntryTime(row), fromLines.EntryTime(row));
                QCOMPARE(shown.IsEncrypted(row), fromLines.IsEncrypted(row));
            }
        }
        shown.SetSortKey(0);
    }

    void lineTerminatorDoesNotShiftEntries() {
        // Only the terminator differs from the other listings here. The number of rows, the names
        // and the sizes must not change with it.
        ListingLineTerminator() = "\r\n";
        const QString path = archive({{"a b 1.txt", 1}, {"c.txt", 2}});
        ViewZip(target(), path);
        // Cleared before the first check, because init() does not reset it and a failing QCOMPARE
        // returns at once.
        ListingLineTerminator().clear();
        QCOMPARE(m_list->ItemCount(), 2);
        QVERIFY(rowOf("a b 1.txt") >= 0);
        QCOMPARE(m_list->SubItem(rowOf("c.txt"), 1), QString("2 Byte"));
    }

    // Archives written by other tools, with names that the line's words cannot take apart.
    void foreignArchives_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments"); // the archive path is appended, then the names
        QTest::newRow("zip") << "zip" << QStringList{"-q", "-r"};
        QTest::newRow("7zz") << "7zz" << QStringList{"a", "-tzip", "-bd"};
        QTest::newRow("bsdtar") << "bsdtar" << QStringList{"--format", "zip", "-cf"};
    }
    void foreignArchives() {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP("tool not installed");
        const QString source = m_dir.filePath("src-" + tool);
        const QMap<QString, QByteArray> files = {{"my  file 2.txt", "a"},
                                                 {"2024 notes", "bb"},
                                                 {"sub dir/9 lives.txt", "ccc"},
                                                 {QString(60, 'x') + " 1.txt", "dddd"}};
        for (auto it = files.begin(); it != files.end(); ++it)
            writeFile(source + "/" + it.key(), it.value());
        const QString path = m_dir.filePath(tool + ".zip");
        // The tool runs inside source, so the names it stores are relative to that folder. "sub
        // dir" is passed as a folder, and its file is expected as "sub dir/9 lives.txt".
        QCOMPARE(runTool(tool,
                         arguments + QStringList{path, "my  file 2.txt", "2024 notes", "sub dir",
                                                 QString(60, 'x') + " 1.txt"},
                         source)
                     .exitCode,
                 0);
        ViewZip(target(), path);
        // Rows are looked up by name and not counted, so a folder entry that a tool stores for
        // "sub dir" does no harm.
        for (auto it = files.begin(); it != files.end(); ++it) {
            const int row = rowOf(it.key());
            QVERIFY2(row >= 0, qPrintable(it.key()));
            QCOMPARE(m_list->SubItem(row, ArchiveModel::RSize),
                     QString::number(it.value().size()).rightJustified(10, '0'));
        }
    }

    // Entries with the same stored name also have the same key, so a key does not pick out one
    // row. The two are told apart by size, and the sizes are sorted first because the order of
    // equal names is not part of the check.
    void duplicateNamesBothListed() {
        QList<FixtureEntry> entries = {{"same.txt", 1}, {"same.txt", 2}};
        const QString path = archive(entries);
        ViewZip(target(), path);
        QCOMPARE(m_list->ItemCount(), 2);
        QCOMPARE(m_list->ItemKey(0), QString("lzsame.txt"));
        QCOMPARE(m_list->ItemKey(1), QString("lzsame.txt"));
        QStringList sizes = {m_list->SubItem(0, 1), m_list->SubItem(1, 1)};
        sizes.sort();
        QCOMPARE(sizes, (QStringList{"1 Byte", "2 Byte"}));
    }

    // --- Sizes and the title ------------------------------------------------------------------------

    // The type picks the icon: what follows the last "." of the last part of the name.
    void fileType_data() {
        // A name without a dot is its own type. Only the last part counts, so "v1.2/notes" gives
        // "notes", and a name that ends in "/" has an empty last part and so an empty type, even
        // "a.b/".
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("type");
        QTest::newRow("plain") << "readme.txt"
                               << "txt";
        QTest::newRow("two dots") << "src/pack.tar.gz"
                                  << "gz";
        QTest::newRow("dot in a folder only") << "v1.2/notes"
                                              << "notes";
        QTest::newRow("no dot") << "Makefile"
                                << "Makefile";
        QTest::newRow("hidden file") << "home/.profile"
                                     << "profile";
        QTest::newRow("ends with a dot") << "odd."
                                         << "";
        QTest::newRow("folder") << "docs/"
                                << "";
        QTest::newRow("folder with a dot") << "a.b/"
                                           << "";
    }
    void fileType() {
        QFETCH(QString, stored);
        QFETCH(QString, type);
        QCOMPARE(FileTypeOf(stored).toString(), type);
    }

    void formatByteSize_data() {
        // Below 1 MByte the number is whole; from there on it has up to two decimals, with
        // trailing zeros dropped. 1536 / 1024 is 1.5 and becomes 2, while 1059062 / 1048576 gives
        // 1.01. The units change at powers of 1024, which is why 1,000 KByte is not yet a MByte.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 Byte";
        QTest::newRow("1023") << qint64(1023) << "1,023 Byte";
        QTest::newRow("1024") << qint64(1024) << "1 KByte";
        QTest::newRow("1536 rounds up") << qint64(1536) << "2 KByte";
        QTest::newRow("1,000 KByte keeps the separator") << qint64(1000 * 1024) << "1,000 KByte";
        QTest::newRow("1 MByte exactly") << qint64(1048576) << "1 MByte";
        QTest::newRow("1.5 MByte") << qint64(1572864) << "1.5 MByte";
        QTest::newRow("two decimals") << qint64(1048576 + 10486) << "1.01 MByte";
        QTest::newRow("1.5 GByte") << qint64(1610612736) << "1.5 GByte";
        QTest::newRow("above 4 GiB") << qint64(5) * 1073741824 << "5 GByte";
        QTest::newRow("thousands of GByte") << qint64(1234) * 1073741824 << "1,234 GByte";
    }
    void formatByteSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FormatByteSize(bytes), text);
    }

    void formatByteSizeUsesTheLocale() {
        // The default locale holds for the whole process. It is set back before the checks, since
        // a failing QCOMPARE returns and would leave German separators to the tests that follow.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString big = FormatByteSize(1023), mb = FormatByteSize(1572864);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(big, QString("1.023 Byte"));
        QCOMPARE(mb, QString("1,5 MByte"));
    }

    void makeTextShort_data() {
        // Widths are in pixels, so which branch of the check a row takes depends on the font. One
        // row has a text whose own end looks like the dots that shortening adds.
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        QTest::newRow("fits") << 400 << "archive.zip";
        QTest::newRow("too long") << 60 << "a-rather-long-archive-name-for-the-title.zip";
        QTest::newRow("ends in dots") << 40 << "name ending in dots...";
        QTest::newRow("narrower than the dots") << 2 << "archive.zip";
        QTest::newRow("no width") << 0 << "x";
    }
    void makeTextShort() {
        QFETCH(int, width);
        QFETCH(QString, text);
        QLabel label;
        label.resize(width, 20);
        const QFontMetrics fm(label.font());
        // MakeTextShort changes its argument and returns the same text. It gets a copy, so the
        // original is still there to compare with.
        QString arg = text;
        const QString result = MakeTextShort(arg, &label);
        QCOMPARE(arg, result);
        if (fm.horizontalAdvance(text) <= width) {
            QCOMPARE(result, text);
        } else if (fm.horizontalAdvance("...") > width) {
            // A label narrower than the dots still gets all three, although they do not fit.
            QCOMPARE(result, QString("..."));
        } else {
            // The longest prefix that fits with the dots, so one more character would not fit.
            QVERIFY(result.endsWith("..."));
            QVERIFY(fm.horizontalAdvance(result) <= width);
            const QString prefix = result.chopped(3);
            QVERIFY(text.startsWith(prefix));
            QVERIFY(fm.horizontalAdvance(text.left(prefix.size() + 1) + "...") > width);
        }
    }

    void title_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("title");
        QTest::newRow("file name") << "t/some archive.zip"
                                   << "some archive.zip";
        QTest::newRow("ends in a slash") << "t/"
                                         << "Untitled";
    }
    void title() {
        QFETCH(QString, relative);
        QFETCH(QString, title);
        QDir().mkpath(m_dir.filePath("t"));
        const QString path = m_dir.filePath(relative);
        ViewZip(target(), path);
        // Neither row names an archive, yet all four are set, so they do not depend on a
        // successful listing. The titles use only the file name, or "Untitled" where the path ends
        // in a slash; the session and the tooltip keep the full path.
        QCOMPARE(m_title->text(), title);
        QCOMPARE(m_window->windowTitle(), title + " - KAZMO-Zip");
        QCOMPARE(m_session.Path(), path);
        QCOMPARE(m_title->toolTip(), path);
        m_messages.clear(); // the path names no archive
    }

    // --- Whole listings -----------------------------------------------------------------------------

    void viewSwitch_data() {
        // By the row names, view 0 is large icons, 1 small icons, 2 the list and 3 the report. At
        // 31 entries 0 turns into 1, at 29 entries 1 turns into 0, and exactly 30 leaves either as
        // it was. The list and report rows keep their view.
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("31 large") << 31 << 0 << 1;
        QTest::newRow("30 large") << 30 << 0 << 0;
        QTest::newRow("30 small") << 30 << 1 << 1;
        QTest::newRow("29 small") << 29 << 1 << 0;
        QTest::newRow("31 list") << 31 << 2 << 2;
        QTest::newRow("29 report") << 29 << 3 << 3;
    }
    void viewSwitch() {
        QFETCH(int, entries);
        QFETCH(int, before);
        QFETCH(int, after);
        const QString path = archive(namedEntries(entries));
        m_list->SetView(before);
        ViewZip(target(), path);
        QCOMPARE(m_list->ItemCount(), entries);
        QCOMPARE(m_list->View(), after);
        QVERIFY(m_list->isVisible());
        QCOMPARE(m_status->text(), QString(" 100% complete..."));
        // The first sound marks the start and the second the end; a listing that the engine
        // refuses plays only the first, as failures() expects.
        QCOMPARE(m_sink.played, (QStringList{"snd13.wav", "snd14.wav"}));
        QVERIFY(ListingText().isEmpty());
    }

    void failures_data() {
        // Two kinds reach the normal end with an empty list. Without an engine there is still a
        // box to show, while an empty archive is no failure and shows none.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("endsNormally"); // the listing goes on to its end (sound "14")
        QTest::addColumn<bool>("reported");     // one message box names the archive and the reason
        QTest::newRow("text file named .zip") << "text" << false << true;
        QTest::newRow("0-byte file") << "zero" << false << true;
        QTest::newRow("truncated archive") << "truncated" << false << true;
        QTest::newRow("damaged central directory") << "damaged" << false << true;
        QTest::newRow("folder given as the archive") << "folder" << false << true;
        QTest::newRow("engine missing") << "noengine" << true << true;
        QTest::newRow("empty archive") << "empty" << true << false;
    }
    // A listing that fails leaves the list empty; only a failure the engine reported stops before "14".
    // Every failure, and only a failure, is then reported once.
    void failures() {
        QFETCH(QString, kind);
        QFETCH(bool, endsNormally);
        QFETCH(bool, reported);
        // The list is filled and the status label marked first. An empty list afterwards then
        // proves that it was cleared, and "kept" proves that no progress text was left in the
        // label.
        ViewZip(target(), archive(namedEntries(3)));
        QCOMPARE(m_list->ItemCount(), 3);
        m_status->setText("kept");
        m_sink.played.clear();
        m_messages.clear();
        QString path = m_dir.filePath(kind + ".zip");
        const QByteArray good = readFile(archive(namedEntries(3)));
        if (kind == "text") {
            writeFile(path, "this is not a zip archive at all");
        } else if (kind == "zero") {
            writeFile(path, QByteArray());
        } else if (kind == "truncated") {
            // An end record without a comment has 22 bytes, so cutting 30 takes all of it and part
            // of the last central header.
            writeFile(path, good.left(good.size() - 30));
        } else if (kind == "damaged") {
            QByteArray bytes = good;
            // The central directory comes after the entries, so its first signature lies above
            // position 0. The 'X' replaces the signature's third byte, 0x01, and leaves the length
            // of the file and the rest of it unchanged.
            const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
            QVERIFY(central > 0);
            bytes[central + 2] = 'X'; // the first central header's signature
            writeFile(path, bytes);
        } else if (kind == "folder") {
            QDir().mkpath(path);
        } else if (kind == "noengine") {
            // Here the archive is readable and only the library is missing. path is replaced
            // because no file named noengine.zip is written.
            SetUnzipLibraryPath(m_dir.filePath("missing/libunzip32.so"));
            path = archive(namedEntries(3));
        } else {
            path = archive({});
        }
        // The buffer may hold text from the listing above, so only what follows this position
        // belongs to the failing one.
        const qsizetype printedBefore = UnzipMessageBuffer().size();
        ViewZip(target(), path);
        QCOMPARE(m_list->ItemCount(), 0);
        QCOMPARE(m_status->text(), QString("kept"));
        QCOMPARE(m_title->text(), QFileInfo(path).fileName());
        const QStringList sounds =
            endsNormally ? QStringList{"snd13.wav", "snd14.wav"} : QStringList{"snd13.wav"};
        QCOMPARE(m_sink.played, sounds);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(ListingText().isEmpty());
        if (!reported) {
            QCOMPARE(m_messages, QStringList());
            return;
        }
        QCOMPARE(m_messages.size(), 1);
        // The box shows the path once and the one line the engine printed for this request.
        const QString printed = UnzipMessageBuffer().mid(printedBefore).trimmed();
        QVERIFY(!printed.isEmpty() && !printed.contains('\n'));
        // The engine's line names the path after "error: ", but the box already shows it on top.
        // "error: /x/text.zip: reason" must therefore appear as "/x/text.zip", a blank line and
        // "error: reason".
        const QString reason = QString(printed).replace("error: " + path + ": ", "error: ");
        QCOMPARE(m_messages.first(), path + "\n\n" + reason);
        QCOMPARE(m_messages.first().count(path), 1);
        QVERIFY(m_cursorWasGone);
        // cleanup() runs next and accepts no message.
        m_messages.clear();
    }

    // --- Icon cache ---------------------------------------------------------------------------------

    void primedCacheHoldsCom() {
        // Positions count from 1. A tag lists types with a comma before each, here ",com", and the
        // small and large caches hold the same entry at 16 and 32 pixels.
        QCOMPARE(smIcons().Count(), 1);
        QCOMPARE(lgIcons().Count(), 1);
        QCOMPARE(smIcons().Key(1), QString("com"));
        QCOMPARE(smIcons().Tag(1), QString(",com"));
        QCOMPARE(smIcons().Picture(1).size(), QSize(16, 16));
        QCOMPARE(lgIcons().Picture(1).size(), QSize(32, 32));
    }

    void typesSharingAnIconShareAnImage() {
        const QString path = archive({{"a.txt"}, {"b.log"}});
        ViewZip(target(), path);
        // Two images for three types: com at position 1, and at position 2 one that txt and log
        // share under the key of the type that came first.
        QCOMPARE(smIcons().Count(), 2);
        QCOMPARE(lgIcons().Count(), 2);
        QCOMPARE(smIcons().Key(2), QString("txt"));
        QCOMPARE(smIcons().Tag(2), QString(",txt,log"));
        QCOMPARE(lgIcons().Tag(2), QString(",txt,log"));
        const QString folder = AddBackslash(ProgramFolder());
        QCOMPARE(GetIconKeys(folder + "tmp.txt"), QString("txt,txt"));
        QCOMPARE(GetIconKeys(folder + "tmp.log"), QString("txt,txt"));
        // The probe file is left under the last entry's type.
        QCOMPARE(ProbeFileName(), QString("tmp.log"));
        QVERIFY(QFile::exists(folder + "tmp.log"));

        // The second listing must find both types in the cache, so the count of lookups may not
        // rise.
        const int asked = shell::FileIconLookups();
        ViewZip(target(), path);
        QCOMPARE(shell::FileIconLookups(), asked);
        QCOMPARE(smIcons().Count(), 2);
    }

    // Folder entries show the desktop's folder icon, files of every type keep theirs.
    void foldersShowTheFolderIcon() {
        ViewZip(target(), archive({{"docs/"}, {"docs/sub/"}, {"docs/sub/a.txt"}, {"b"}}));
        const int folder = FolderIconPosition();
        QVERIFY(folder > 0);
        QVERIFY(QStringList({"inode-directory", "folder"})
                    .contains(shell::IconNameOfNumber(shell::FolderIconNumber())));
        QVERIFY(!smIcons().Picture(folder).toImage().isNull());
        // Copies of one QIcon have the same cacheKey, so equal keys show that a row uses the very
        // icon of that cache position and not just a similar picture.
        const auto iconOf = [&](const QString &stored) {
            return m_list->Model()
                ->data(m_list->Model()->index(rowOf(stored), 0), Qt::DecorationRole)
                .value<QIcon>()
                .cacheKey();
        };
        QCOMPARE(iconOf("docs/"), ListIcon(folder).cacheKey());
        QCOMPARE(iconOf("docs/sub/"), ListIcon(folder).cacheKey());
        QVERIFY(iconOf("docs/sub/a.txt") != ListIcon(folder).cacheKey());
        QVERIFY(iconOf("b") != ListIcon(folder).cacheKey());
        QCOMPARE(FolderIconPosition(), folder); // added once
    }

    void differentIconsGetTheirOwnPositions() {
        ViewZip(target(), archive({{"a.txt"}, {"b.png"}, {"c.t"}}));
        QCOMPARE(smIcons().Count(), lgIcons().Count());
        for (int p = 1; p <= smIcons().Count(); ++p)
            QCOMPARE(smIcons().Key(p), lgIcons().Key(p));
        // com holds position 1, so the first new type gets 2 and the next one 3, in the order of
        // the entries.
        QCOMPARE(smIcons().PositionOfTagged("txt"), 2);
        QCOMPARE(smIcons().PositionOfTagged("png"), 3);
        // "t" is a type of its own, not a part of "txt".
        QVERIFY(smIcons().Tag(2).split(',').contains("txt"));
        QVERIFY(!smIcons().Tag(2).split(',').contains("t"));
        QVERIFY(smIcons().PositionOfTagged("t") > 0);
        QVERIFY(!smIcons().Picture(3).toImage().isNull());
    }

    // --- Recent files -------------------------------------------------------------------------------

    void recentFilesKeepOtherEntries() {
        const QString xbel =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/recently-used.xbel";
        QDir().mkpath(QFileInfo(xbel).path());
        QFile f(xbel);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A bookmark of another program. Its own details, such as the gedit application with a
        // count of 3, must survive when the listing adds the archive to the same file.
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
                " xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                " xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                "<bookmark href=\"file:///other/doc.txt\" added=\"2020-01-01T00:00:00Z\" "
                "modified=\"2020-01-01T00:00:00Z\" visited=\"2020-01-01T00:00:00Z\"><info>"
                "<metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
                "<bookmark:applications><bookmark:application name=\"gedit\" exec=\"'gedit %u'\" "
                "modified=\"2020-01-01T00:00:00Z\" count=\"3\"/></bookmark:applications></metadata></info>"
                "</bookmark>\n</xbel>\n");
        f.close();
        const QString path = archive({{"a.txt"}});
        // Listed twice: the second time must raise the count of the one bookmark, not add another.
        ViewZip(target(), path);
        ViewZip(target(), path);

        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        f.close();
        QVERIFY2(text.contains("href=\"file:///other/doc.txt\""), qPrintable(text));
        QVERIFY(text.contains("<bookmark:application name=\"gedit\""));
        QVERIFY(text.contains("<mime:mime-type type=\"text/plain\"/>"));
        QVERIFY(text.contains("count=\"3\""));
        const QString href = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        QCOMPARE(text.count("href=\"" + href + "\""), 1);
        QXmlStreamReader r(text);
        // Reaches 2 through one application element named KAZMO-Zip and one mime-type element of
        // application/zip. The gedit bookmark adds nothing, since its type is text/plain.
        int ours = 0;
        while (!r.atEnd()) {
            // name() leaves out the namespace prefix, so bookmark:application is matched as
            // "application".
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"application" &&
                r.attributes().value("name") == u"KAZMO-Zip") {
                ++ours;
                QCOMPARE(r.attributes().value("count").toString(), QString("2"));
            }
            // Looks at the same token again, hence tokenType(); another readNext() would skip
            // ahead.
            if (r.tokenType() == QXmlStreamReader::StartElement && r.name() == u"mime-type" &&
                r.attributes().value("type") == u"application/zip")
                ++ours;
        }
        QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
        QCOMPARE(ours, 2);
    }
};

KZ_TEST_MAIN(tst_listing)
#include "tst_listing.moc"
