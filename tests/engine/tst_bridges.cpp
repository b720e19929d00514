// The bridges against a fake engine that records what it receives and makes scripted hook calls, the
// listing line, the hooks, and the message-box replace question.
#include "FakeEngineControl.h"
#include "engine/ListEntryCallback.h"
#include "engine/UnzipBridge.h"
#include "engine/ZipBridge.h"
#include "mainwindow/EnginePrompts.h"
#include "tests/common/TestEnv.h"

#include <QLibrary>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstring>

namespace {

// Both paths come from macros set by the build and must expand to string literals. The first
// library holds the complete fake, while the second lacks a function and serves only the row of
// missingEngine() in which binding must fail.
const QString kFakeEngine = QStringLiteral(KZ_FAKE_ENGINE);
const QString kPartialEngine = QStringLiteral(KZ_FAKE_ENGINE_PARTIAL);

// The fake's own view of the calls; the bridge and the test share the one loaded copy.
struct Fake {
    // Constructing the QLibrary loads nothing yet. initTestCase() loads it once and stops the run
    // if that fails, so the accessors below can rely on a loaded library.
    QLibrary library{kFakeEngine};
    // Looks up a C function by name and calls it for a pointer to the fake's own record. The
    // compiler cannot check the cast, so T must match the return type declared in
    // FakeEngineControl.h. A missing name aborts the whole run, because no later check would mean
    // anything.
    template <typename T> T *get(const char *name) {
        auto f = reinterpret_cast<T *(*)()>(library.resolve(name));
        if (!f)
            qFatal("the fake engine lacks %s", name);
        return f();
    }
    // The accessors return references into the fake, not copies. What a test writes to a script is
    // therefore what the engine reads on its next call, and a seen record held by reference shows
    // later calls too.
    FakeUnzipScript &unzipScript() { return *get<FakeUnzipScript>("fake_unzip_script"); }
    FakeUnzipSeen &unzipSeen() { return *get<FakeUnzipSeen>("fake_unzip_seen"); }
    FakeZipScript &zipScript() { return *get<FakeZipScript>("fake_zip_script"); }
    FakeZipSeen &zipSeen() { return *get<FakeZipSeen>("fake_zip_seen"); }
    // Resolves without the check in get(), so it needs the library that initTestCase() has loaded.
    // It is called from init() alone.
    void reset() { reinterpret_cast<void (*)()>(library.resolve("fake_reset"))(); }
};

// The expected line from its fields as they should stand in their columns.
QString Line(const QString &name, const QString &size7, const QString &date8, const QString &time5) {
    // The true argument cuts a longer name at 50 characters, so the later columns never move. The
    // widths add up to 50 + 7 + 2 + 8 + 2 + 5 + 6 = 80, the length the tests compare with.
    return name.leftJustified(50, ' ', true) + size7 + "  " + date8 + "  " + time5 + QString(6, ' ');
}

// Month comes before day here, as in the callback, while the data table of listingLine() has day
// first. Swapping them still compiles, since both are unsigned. Sizes beyond 32 bits arrive whole
// only where unsigned long has 64 bits.
void List(unsigned long size, unsigned month, unsigned day, unsigned year, unsigned hour, unsigned minute,
          const QByteArray &name) {
    // The final 0 is the flag that listingEncryptedFlag() varies, so entries made through this
    // helper count as not encrypted. The casts are needed because the callback takes plain char
    // pointers.
    ListEntryCallback(size, size, 0, month, day, year, hour, minute, 0, const_cast<char *>(name.constData()),
                      const_cast<char *>("Stored"), 0, 0);
}

// Keeps a null text apart from an empty one: null gives a null QString, "" an empty one that is
// not null. QCOMPARE treats these two as equal, so tests that care about the difference also
// compare isNull.
QString Seen(const FakeText &t) {
    return t.isNull ? QString() : QString::fromUtf8(t.text);
}

// Clears the first slot of both shared records before the call, since they keep what an earlier
// test put there. The flags that follow are prompt 1, overwrite 0, list only 1 and folders 1, and
// the include count of 0 asks for all entries.
std::optional<int> ListAll(const QString &archive) {
    NamesRecord()[0] = QString();
    ExclusionRecord()[0] = QString();
    return RunUnzip(archive, QString(), 1, 0, 1, 1, 0, 0);
}

} // namespace

// Qt Test runs the slots in the order they are declared and feeds a slot from the one with the
// same name plus _data. The bridges keep prompts, buffers and library paths outside this class, so
// independence between tests rests on init().
class TestBridges : public QObject {
    Q_OBJECT
    Fake fake;

private slots:
    // Runs once before all tests. The loader's own error text is shown on failure, which tells a
    // wrong path from an unresolved dependency.
    void initTestCase() { QVERIFY2(fake.library.load(), qPrintable(fake.library.errorString())); }
    // Runs before each test function and again before each data row. A failed QCOMPARE leaves its
    // test at once, so cleaning up here, and not at the end of a test, keeps one failure from
    // spreading to the next row.
    void init() {
        fake.reset();
        // missingEngine() points the bridges at unusable libraries and may leave early, so both
        // paths are set again here.
        SetUnzipLibraryPath(kFakeEngine);
        SetZipLibraryPath(kFakeEngine);
        // Prompts and password sources in these tests are lambdas that capture local variables by
        // reference. Dropping them here keeps a bridge from calling one whose variables are gone.
        SetReplacePrompt(nullptr);
        SetPasswordSource(nullptr);
        ClearListing();
        // listingLinesFollowEachOther() sets a two-character terminator. Left in place, it would
        // turn the 80 characters expected elsewhere into 82.
        ListingLineTerminator().clear();
        UnzipMessageBuffer().clear();
        ZipMessageBuffer().clear();
    }

    void listingLine_data();
    void listingLine();
    void listingFacts_data();
    void listingFacts();
    void listingLinesFollowEachOther();
    void listingEncryptedFlag_data();
    void listingEncryptedFlag();
    void printHooks_data();
    void printHooks();
    void replaceHook_data();
    void replaceHook();
    void replaceHookWithoutPrompt();
    void passwordAndCommentHooks();
    void passwordSource_data();
    void passwordSource();
    void passwordThroughEngine();
    void unzipRequest_data();
    void unzipRequest();
    void unzipIncludeCount_data();
    void unzipIncludeCount();
    void unzipRequestsKeepMessages();
    void unzipTestRequest();
    void unzipReplaceThroughEngine();
    void zipRequest_data();
    void zipRequest();
    void zipDeleteRequest();
    void zipPrintLetsEventsRun();
    void zipPrintWithoutTextLetsEventsRun_data();
    void zipPrintWithoutTextLetsEventsRun();
    void zipHeartbeatListenerStops_data();
    void zipHeartbeatListenerStops();
    void nonAsciiTextsReachEngines();
    void missingEngine_data();
    void missingEngine();
    void messageBoxPrompt_data();
    void messageBoxPrompt();
};

// The rows fix the padding of the columns: day and hour are filled with a blank, month, year and
// minute with a zero. The 5th of April 2005 at midnight thus reads " 5/04/05" and " 0:00".
void TestBridges::listingLine_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<uint>("day");
    QTest::addColumn<uint>("month");
    QTest::addColumn<uint>("year");
    QTest::addColumn<uint>("hour");
    QTest::addColumn<uint>("minute");
    QTest::addColumn<QString>("line");

    const QByteArray fifty(50, 'n');
    QTest::newRow("folder name, one-digit hour")
        << QByteArray("docs/readme.txt") << 1234ull << 22u << 4u << 1998u << 9u << 5u
        << Line("docs/readme.txt", "   1234", "22/04/98", " 9:05");
    QTest::newRow("zero size, one-digit day, midnight") << QByteArray("a") << 0ull << 5u << 4u << 2005u << 0u
                                                        << 0u << Line("a", "      0", " 5/04/05", " 0:00");
    QTest::newRow("last day of a year") << QByteArray("x.bin") << 1ull << 31u << 12u << 1999u << 23u << 59u
                                        << Line("x.bin", "      1", "31/12/99", "23:59");
    QTest::newRow("size of seven digits") << QByteArray("big") << 9999999ull << 1u << 1u << 2000u << 12u
                                          << 30u << Line("big", "9999999", " 1/01/00", "12:30");
    // The size column is seven wide and drops leading digits instead of growing: 10000000 has
    // eight digits and leaves "0000000".
    QTest::newRow("size of eight digits keeps the last seven")
        << QByteArray("big") << 10000000ull << 1u << 1u << 2000u << 12u << 30u
        << Line("big", "0000000", " 1/01/00", "12:30");
    // The last seven digits of 12345678901 are "5678901". A size cut to 32 bits on the way would
    // end in other digits, so this row also guards the width of the number.
    QTest::newRow("size beyond 32 bits") << QByteArray("huge") << 12345678901ull << 1u << 1u << 2024u << 1u
                                         << 2u << Line("huge", "5678901", " 1/01/24", " 1:02");
    // A year that arrives as 98 prints the same two digits as 1998 would. The full year is checked
    // in listingFacts().
    QTest::newRow("two-digit year from the engine") << QByteArray("old") << 7ull << 9u << 10u << 98u << 10u
                                                    << 10u << Line("old", "      7", " 9/10/98", "10:10");
    QTest::newRow("name of exactly 50") << fifty << 1ull << 1u << 1u << 2001u << 1u << 1u
                                        << Line(QString(fifty), "      1", " 1/01/01", " 1:01");
    // The 58-character name loses "tail.txt", and the size still begins at column 50.
    QTest::newRow("name over 50 is cut") << (fifty + "tail.txt") << 1ull << 1u << 1u << 2001u << 1u << 1u
                                         << Line(QString(fifty), "      1", " 1/01/01", " 1:01");
    QTest::newRow("name with blanks and digits")
        << QByteArray("my music/track 01.mp3") << 42ull << 2u << 3u << 2010u << 4u << 5u
        << Line("my music/track 01.mp3", "     42", " 2/03/10", " 4:05");
    // The column counts characters, not UTF-8 bytes. This name has 17 characters in 22 bytes, so
    // padding by bytes would leave the line five characters short.
    QTest::newRow("non-ASCII name") << QByteArray("Grüße/naïve €.txt") << 3ull << 2u << 3u << 2010u << 4u
                                    << 5u
                                    << Line(QString::fromUtf8("Grüße/naïve €.txt"), "      3", " 2/03/10",
                                            " 4:05");
}

void TestBridges::listingLine() {
    QFETCH(QByteArray, name);
    QFETCH(qulonglong, size);
    QFETCH(uint, day);
    QFETCH(uint, month);
    QFETCH(uint, year);
    QFETCH(uint, hour);
    QFETCH(uint, minute);
    QFETCH(QString, line);
    List(size, month, day, year, hour, minute, name);
    // init() has cleared the terminator, so 80 is the bare line with nothing after it.
    QCOMPARE(ListingText().size(), 80);
    QCOMPARE(ListingText(), line);
}

// Covers what the fixed-width line cannot carry: full names, full sizes and four-digit years, kept
// in ListedEntries() beside the text.
void TestBridges::listingFacts_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<uint>("year");
    QTest::addColumn<int>("fullYear");
    QTest::addColumn<QString>("nameInLine");

    // 290 letters and the 9 characters of "/file.txt" make 299 bytes, enough to show a cut at 256.
    const QByteArray long300 = QByteArray(290, 'd') + "/file.txt";
    const QByteArray umlauts = QByteArray("ä").repeated(150); // 300 bytes, 150 characters
    QTest::newRow("name over 256 bytes kept whole")
        << long300 << 1ull << 2024u << 2024 << QString(QByteArray(50, 'd'));
    // The line keeps 50 characters, which are 100 bytes here, while the entry keeps all 150. A cut
    // by bytes would fail one or the other.
    QTest::newRow("multi-byte name over 256 bytes")
        << umlauts << 1ull << 2024u << 2024 << QString::fromUtf8("ä").repeated(50);
    // A name that begins with digits must not be taken for a number or a date by code that works
    // on listing fields.
    QTest::newRow("name starting with a digit, no dot")
        << QByteArray("2024 report/summary") << 5ull << 2024u << 2024 << QString("2024 report/summary");
    QTest::newRow("size beyond 32 bits")
        << QByteArray("huge.iso") << 5000000000ull << 2024u << 2024 << QString("huge.iso");
    // 98 becomes 1998, but 80 becomes 2080 and 5 becomes 2005. The change of century therefore
    // lies above 80 and no higher than 98; these rows do not pin it down further.
    QTest::newRow("two-digit year 98") << QByteArray("a") << 0ull << 98u << 1998 << QString("a");
    QTest::newRow("two-digit year 80") << QByteArray("a") << 0ull << 80u << 2080 << QString("a");
    QTest::newRow("two-digit year 5") << QByteArray("a") << 0ull << 5u << 2005 << QString("a");
}

void TestBridges::listingFacts() {
    QFETCH(QByteArray, name);
    QFETCH(qulonglong, size);
    QFETCH(uint, year);
    QFETCH(int, fullYear);
    QFETCH(QString, nameInLine);
    // Month 7, day 8, hour 9 and minute 10 all differ, so two exchanged fields cannot pass the
    // checks below.
    List(size, 7, 8, year, 9, 10, name);
    // Must come before front(), which is undefined on an empty container; a failed QCOMPARE
    // returns before that line.
    QCOMPARE(ListedEntries().size(), size_t(1));
    const ListedEntry &e = ListedEntries().front();
    QCOMPARE(e.name, QString::fromUtf8(name));
    QCOMPARE(e.size, quint64(size));
    QCOMPARE(e.year, fullYear);
    QCOMPARE(e.month, 7);
    QCOMPARE(e.day, 8);
    QCOMPARE(e.hour, 9);
    QCOMPARE(e.minute, 10);
    QCOMPARE(ListingText().left(50), nameInLine.leftJustified(50));
}

void TestBridges::listingLinesFollowEachOther() {
    List(1, 1, 1, 2001, 1, 1, "first");
    // Set after the first line was written, so that line has no terminator and keeps its 80
    // characters. The two later lines take 82 each.
    ListingLineTerminator() = "\r\n";
    List(2, 2, 2, 2002, 2, 2, "second");
    List(3, 3, 3, 2003, 3, 3, "third");
    QCOMPARE(ListingText().size(), 80 + 82 + 82);
    // The terminator goes after its own line, not before it: "second" starts right at 80, its
    // "\r\n" stands at 160 and 161, and "third" starts at 162.
    QVERIFY(ListingText().mid(80).startsWith("second"));
    QCOMPARE(ListingText().mid(160, 4), QString("\r\nth"));
    QCOMPARE(ListedEntries().size(), size_t(3));

    // A reader that empties only the text leaves no stale facts behind the next line.
    ListingText().clear();
    // The callback takes an empty text as the start of a new listing and drops the three old
    // entries, so text lines and entries keep matching one to one.
    List(4, 4, 4, 2004, 4, 4, "fourth");
    QCOMPARE(ListedEntries().size(), size_t(1));
    QCOMPARE(ListedEntries().front().name, QString("fourth"));
}

void TestBridges::listingEncryptedFlag_data() {
    QTest::addColumn<char>("flag");
    QTest::addColumn<bool>("encrypted");
    // Only 'E' is expected to mark an entry as encrypted; a blank and a zero byte both mean it is
    // not.
    QTest::newRow("E") << 'E' << true;
    QTest::newRow("blank") << ' ' << false;
    QTest::newRow("zero") << '\0' << false;
}

void TestBridges::listingEncryptedFlag() {
    QFETCH(char, flag);
    QFETCH(bool, encrypted);
    char name[] = "secret.txt";
    // Calls the callback directly because List() always passes 0 for the flag.
    ListEntryCallback(5, 5, 0, 1, 2, 2003, 4, 5, ' ', name, const_cast<char *>("Defl:N"), 0, flag);
    QCOMPARE(ListedEntries().size(), size_t(1));
    QCOMPARE(ListedEntries().front().encrypted, encrypted);
    QCOMPARE(ListingText().size(), 80); // the line itself does not show it
}

// n is the upper limit in bytes, and a zero byte before it ends the text earlier. The same rows go
// through both the unzip and the zip hook.
void TestBridges::printHooks_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("appended");
    QTest::newRow("whole text with line break")
        << QByteArray("inflating: a.txt\n") << 17 << QString("inflating: a.txt\n");
    // The explicit length of 5 is needed: built from the literal alone, the array would end at the
    // zero byte and never hold "cd".
    QTest::newRow("stops at a zero byte") << QByteArray("ab\0cd", 5) << 5 << QString("ab");
    QTest::newRow("only n bytes") << QByteArray("abcdef") << 3 << QString("abc");
    QTest::newRow("n of 0") << QByteArray("abc") << 0 << QString();
    // n counts bytes: two of the seven characters take two bytes, which gives 9. Passing 7 would
    // cut off the line break.
    QTest::newRow("UTF-8 text") << QByteArray("Grüße\r\n") << 9 << QString::fromUtf8("Grüße\r\n");
}

void TestBridges::printHooks() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, n);
    QFETCH(QString, appended);
    // Text already in the buffers shows that the hooks append and do not replace.
    UnzipMessageBuffer() = "before|";
    ZipMessageBuffer() = "before|";
    QCOMPARE(UnzipPrintCallback(bytes.data(), n), 0);
    QCOMPARE(ZipPrintCallback(bytes.data(), n), 0);
    QCOMPARE(UnzipMessageBuffer(), "before|" + appended);
    QCOMPARE(ZipMessageBuffer(), "before|" + appended);
}

// The codes are 102 for yes, 100 for no and 104 for none. The prompt's answer goes back to the
// engine as it is only when it is one of these.
void TestBridges::replaceHook_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("result");
    QTest::newRow("yes") << QByteArray("/out/a.txt") << 102 << QString("Overwrite /out/a.txt?") << 102;
    QTest::newRow("no") << QByteArray("/out/a.txt") << 100 << QString("Overwrite /out/a.txt?") << 100;
    QTest::newRow("cancel") << QByteArray("/out/a.txt") << 104 << QString("Overwrite /out/a.txt?") << 104;
    // 0 is none of the three codes and turns into 104, so an unclear answer never leads to an
    // overwrite.
    QTest::newRow("unknown answer replaces none") << QByteArray("a") << 0 << QString("Overwrite a?") << 104;
    // Of 300 letters 256 reach the question. The cut affects the wording only, and the answer
    // still goes back as 102.
    QTest::newRow("name cut after 256 bytes")
        << QByteArray(300, 'x') << 102 << QString("Overwrite " + QString(256, 'x') + "?") << 102;
    QTest::newRow("non-ASCII name") << QByteArray("/out/Grüße.txt") << 100
                                    << QString::fromUtf8("Overwrite /out/Grüße.txt?") << 100;
}

void TestBridges::replaceHook() {
    QFETCH(QByteArray, name);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(int, result);
    QStringList asked;
    SetReplacePrompt([&](const QString &text) {
        asked << text;
        return answer;
    });
    QCOMPARE(UnzipReplaceCallback(name.data()), result);
    // Compares the whole list, so a second question for the same file would fail as well as a
    // wrong text.
    QCOMPARE(asked, QStringList{question});
}

// With no prompt installed there is nobody to ask, and the hook answers that nothing is to be
// replaced.
void TestBridges::replaceHookWithoutPrompt() {
    char name[] = "a.txt";
    QCOMPARE(UnzipReplaceCallback(name), kReplaceNone);
}

void TestBridges::passwordAndCommentHooks() {
    char buf[16] = "keep";
    // init() has removed the password source, so both hooks answer 1, meaning no password, and
    // must leave the buffer alone.
    QCOMPARE(UnzipPasswordCallback(buf, sizeof buf, "Password:", "a"), 1);
    QCOMPARE(ZipPasswordCallback(buf, sizeof buf, "Password:", "a"), 1);
    QCOMPARE(QByteArray(buf), QByteArray("keep"));
    char comment[4097] = "comment text";
    // The comment hook hands back the text it was given, so a comment passes through without a
    // change.
    QCOMPARE(ZipCommentCallback(comment), comment);
    QCOMPARE(QByteArray(comment), QByteArray("comment text"));
}

// A result of 0 means a password was written, 1 that there is none. Where there is none, the
// "keep" placed in the buffer beforehand has to survive.
void TestBridges::passwordSource_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("written");
    const QByteArray umlauts = QString::fromUtf8("pässwörd").toUtf8();
    QTest::newRow("no source gives none") << false << false << QByteArray() << 32 << 1 << QByteArray("keep");
    QTest::newRow("no answer gives none") << true << false << QByteArray() << 32 << 1 << QByteArray("keep");
    QTest::newRow("an answer") << true << true << QByteArray("secret") << 32 << 0 << QByteArray("secret");
    // An empty password is still an answer: the result is 0 and the buffer becomes an empty text.
    // Only std::nullopt counts as no answer.
    QTest::newRow("an empty answer") << true << true << QByteArray("") << 32 << 0 << QByteArray("");
    QTest::newRow("non-ASCII answer") << true << true << umlauts << 32 << 0 << umlauts;
    // A buffer of 16 takes 15 letters and the ending zero, so 285 of the 300 are dropped.
    QTest::newRow("cut to the buffer")
        << true << true << QByteArray(300, 'p') << 16 << 0 << QByteArray(15, 'p');
}

void TestBridges::passwordSource() {
    QFETCH(bool, installed);
    QFETCH(bool, answers);
    QFETCH(QByteArray, answer);
    QFETCH(int, size);
    QFETCH(int, result);
    QFETCH(QByteArray, written);
    QStringList asked;
    if (installed) {
        SetPasswordSource([&](const QString &entry) {
            asked << entry;
            return answers ? std::optional<QByteArray>(answer) : std::nullopt;
        });
    }
    char buf[64];
    // The array is larger than either size handed to the hook and filled with 'x', so buf[size] is
    // a readable guard byte that shows a write past the end.
    std::memset(buf, 'x', sizeof buf);
    std::strcpy(buf, "keep");
    QCOMPARE(UnzipPasswordCallback(buf, size, "Enter password for", "Grüße/secret.txt"), result);
    QCOMPARE(QByteArray(buf), written);
    QCOMPARE(buf[size], 'x'); // nothing beyond the buffer the engine gave
    // The source is asked once and receives the entry name decoded from UTF-8, not the "Enter
    // password for" text.
    QCOMPARE(asked, installed ? QStringList{QString::fromUtf8("Grüße/secret.txt")} : QStringList());
}

void TestBridges::passwordThroughEngine() {
    // The same path as in passwordSource(), but with the hook reached through the function table
    // that RunUnzip gives the engine.
    SetPasswordSource([](const QString &) { return std::optional<QByteArray>("secret"); });
    NamesRecord()[0] = "e.txt";
    QCOMPARE(RunUnzip("/tmp/a.zip", "/out", 0, 1, 0, 0, 1, 0), std::optional<int>(0));
    QCOMPARE(fake.unzipSeen().passwordAnswer, -999); // the engine's buffer was written
}

// The numbers are VB-style truth values as well as 0 and 1: the last row passes -1 for true, and
// the engine must still receive 1.
void TestBridges::unzipRequest_data() {
    QTest::addColumn<QString>("extractDir");
    QTest::addColumn<int>("prompt");
    QTest::addColumn<int>("overwrite");
    QTest::addColumn<int>("listOnly");
    QTest::addColumn<int>("honourDirs");
    QTest::addColumn<int>("includeCount");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("engineResult");

    QTest::newRow("listing") << QString() << 1 << 0 << 1 << 1 << 0 << QString() << 0;
    QTest::newRow("opening an entry")
        << QString("/tmp/view") << 0 << 1 << 0 << 0 << 1 << QString("docs/a.txt") << 0;
    // The engine's 11 must come back unchanged from RunUnzip; the bridge does not turn engine
    // errors into a code of its own.
    QTest::newRow("extracting with folders")
        << QString("/tmp/out") << 0 << 1 << 0 << 1 << 1 << QString("docs/a.txt") << 11;
    // QString("") is empty but not null, and has to arrive as an empty text. QString() arrives as
    // a null pointer, as in the listing row.
    QTest::newRow("empty extract folder stays an empty text")
        << QString("") << 0 << 1 << 0 << 0 << 1 << QString("a.txt") << 0;
    QTest::newRow("true as -1 reaches the engine as 1")
        << QString() << -1 << 0 << -1 << -1 << 0 << QString() << 0;
}

void TestBridges::unzipRequest() {
    QFETCH(QString, extractDir);
    QFETCH(int, prompt);
    QFETCH(int, overwrite);
    QFETCH(int, listOnly);
    QFETCH(int, honourDirs);
    QFETCH(int, includeCount);
    QFETCH(QString, name);
    QFETCH(int, engineResult);
    // The script has to be filled before RunUnzip, since the fake reads it during the call.
    fake.unzipScript().result = engineResult;
    NamesRecord()[0] = name;
    ExclusionRecord()[0] = QString();

    const std::optional<int> result =
        RunUnzip("/tmp/archive.zip", extractDir, prompt, overwrite, listOnly, honourDirs, includeCount, 0);

    QCOMPARE(result, std::optional<int>(engineResult));
    const FakeUnzipSeen &s = fake.unzipSeen();
    QCOMPARE(s.versionCalls, 1);
    QCOMPARE(s.unzipCalls, 1);
    // The bridge must fill the version record before asking: its length, blank texts closed by a
    // zero byte, and zeros for the numbers.
    QCOMPARE(s.versionIn.structlen, 64u);
    QCOMPARE(QByteArray(s.versionIn.betalevel, 10), QByteArray(9, ' ') + '\0');
    QCOMPARE(QByteArray(s.versionIn.date, 20), QByteArray(19, ' ') + '\0');
    QCOMPARE(QByteArray(s.versionIn.zlib_version, 10), QByteArray(9, ' ') + '\0');
    QCOMPARE(s.versionIn.unzip.major + s.versionIn.windll.major + s.versionIn.flag, 0u);

    const DCL &d = s.request;
    // Four arguments map to four flags: prompt to PromptToOverwrite, overwrite to noflag, listOnly
    // to nvflag and honourDirs to ndflag. Any other non-zero flag shows up in the combined value
    // below.
    QCOMPARE(d.PromptToOverwrite, prompt != 0 ? 1 : 0);
    QCOMPARE(d.noflag, overwrite != 0 ? 1 : 0);
    QCOMPARE(d.nvflag, listOnly != 0 ? 1 : 0);
    QCOMPARE(d.ndflag, honourDirs != 0 ? 1 : 0);
    const int otherFlags = d.ExtractOnlyNewer | d.SpaceToUnderscore | d.fQuiet | d.ncflag | d.ntflag |
                           d.nUflag | d.nzflag | d.naflag | d.nZIflag | d.C_flag | d.fPrivilege;
    QCOMPARE(otherFlags, 0);
    QCOMPARE(Seen(s.zipName), QString("/tmp/archive.zip"));
    // Needed beside the text comparison, which would accept a null folder where an empty one was
    // given.
    QCOMPARE(s.extractDir.isNull != 0, extractDir.isNull());
    QCOMPARE(Seen(s.extractDir), extractDir);

    QCOMPARE(s.ifnc, includeCount);
    QCOMPARE(s.xfnc, 0);
    QCOMPARE(Seen(s.names0), name);
    QVERIFY(s.names1.isNull && s.exclusions0.isNull);
    QVERIFY(s.printSet && s.replaceSet && s.passwordSet && s.messageSet);
    QVERIFY(!s.soundSet);
    // No source is installed in this test, so the hook tells the engine there is no password.
    QCOMPARE(s.passwordAnswer, 1);
    QCOMPARE(NamesRecord()[0], name); // copied back unchanged
}

// A test asks for the test mode alone: no listing, no overwriting, no folder to write into, and the
// one named entry.
void TestBridges::unzipTestRequest() {
    fake.unzipScript().result = 2;
    NamesRecord()[0] = "docs/a.txt";
    ExclusionRecord()[0] = QString();
    // The second argument is the include count, which arrives as ifnc. The engine's 2 comes back
    // as the result.
    QCOMPARE(TestUnzip("/tmp/archive.zip", 1), std::optional<int>(2));
    const FakeUnzipSeen &s = fake.unzipSeen();
    QCOMPARE(s.unzipCalls, 1);
    const DCL &d = s.request;
    QCOMPARE(d.ntflag, 1);
    const int otherFlags = d.ExtractOnlyNewer | d.SpaceToUnderscore | d.PromptToOverwrite | d.fQuiet |
                           d.ncflag | d.nvflag | d.nUflag | d.nzflag | d.noflag | d.naflag | d.nZIflag |
                           d.C_flag | d.fPrivilege;
    QCOMPARE(otherFlags, 0);
    QCOMPARE(Seen(s.zipName), QString("/tmp/archive.zip"));
    QCOMPARE(Seen(s.extractDir), QString());
    QCOMPARE(s.ifnc, 1);
    QCOMPARE(s.xfnc, 0);
    QCOMPARE(Seen(s.names0), QString("docs/a.txt"));
    QVERIFY(s.printSet && s.passwordSet);
}

void TestBridges::unzipIncludeCount_data() {
    QTest::addColumn<int>("includeCount");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("0 lists every entry") << 0 << QString() << QStringList{"a.txt", "docs/b.txt", "c.txt"};
    QTest::newRow("1 lists the named entry") << 1 << QString("docs/b.txt") << QStringList{"docs/b.txt"};
}

void TestBridges::unzipIncludeCount() {
    QFETCH(int, includeCount);
    QFETCH(QString, name);
    QFETCH(QStringList, listed);
    FakeUnzipScript &script = fake.unzipScript();
    // entryCount may not exceed the eight slots of entries. The names are literals, so their
    // pointers stay valid through the call.
    script.entryCount = 3;
    script.entries[0] = FakeEntry{10, 1, 2, 2003, 4, 5, "a.txt"};
    script.entries[1] = FakeEntry{20, 1, 2, 2003, 4, 5, "docs/b.txt"};
    script.entries[2] = FakeEntry{30, 1, 2, 2003, 4, 5, "c.txt"};
    NamesRecord()[0] = name;
    // The fake reports its entries only in list mode, so the third flag must be 1. They come back
    // through the listing hook into ListedEntries().
    QCOMPARE(RunUnzip("/tmp/a.zip", QString(), 1, 0, 1, 1, includeCount, 0), std::optional<int>(0));
    QStringList names;
    for (const ListedEntry &e : ListedEntries())
        names << e.name;
    QCOMPARE(names, listed);
    // Three entries give 240 characters and one gives 80, so the text holds no line for an entry
    // that was left out.
    QCOMPARE(ListingText().size(), 80 * listed.size());
}

void TestBridges::unzipRequestsKeepMessages() {
    fake.unzipScript().print = "first request\n";
    // The length is given by hand and has to match the text: 14 bytes here and 15 for the second
    // request. A smaller number would cut off the line break.
    fake.unzipScript().printLength = 14;
    fake.unzipScript().result = 9;
    QCOMPARE(ListAll("/tmp/missing.zip"), std::optional<int>(9));
    fake.unzipScript().print = "second request\n";
    fake.unzipScript().printLength = 15;
    QCOMPARE(ListAll("/tmp/missing.zip"), std::optional<int>(9));
    // RunUnzip does not empty the message buffer, so messages pile up over several requests until
    // the caller clears it.
    QCOMPARE(UnzipMessageBuffer(), QString("first request\nsecond request\n"));
}

void TestBridges::unzipReplaceThroughEngine() {
    QStringList asked;
    SetReplacePrompt([&](const QString &text) {
        asked << text;
        return kReplaceNo;
    });
    fake.unzipScript().replaceName = "/out/existing.txt";
    NamesRecord()[0] = "existing.txt";
    QCOMPARE(RunUnzip("/tmp/a.zip", "/out", 1, 0, 0, 0, 1, 0), std::optional<int>(0));
    QCOMPARE(asked, QStringList{"Overwrite /out/existing.txt?"});
    // Shows the way back: the answer of the prompt reaches the engine as the return value of the
    // replace hook.
    QCOMPARE(fake.unzipSeen().replaceAnswer, kReplaceNo);
}

void TestBridges::zipRequest_data() {
    QTest::addColumn<int>("junkDirs");
    QTest::addColumn<int>("recurse");
    QTest::addColumn<int>("update");
    QTest::addColumn<int>("freshen");
    QTest::addColumn<QString>("rootDir");
    QTest::addColumn<int>("engineResult");
    QTest::newRow("bare names") << 1 << 0 << 0 << 0 << QString("/home/") << 0;
    QTest::newRow("relative paths, engine error") << 0 << 0 << 0 << 0 << QString("/home/user/") << 18;
    // This row sets recurse and freshen, the next one junkDirs and update. As neighbouring flags
    // are never set together in them, a shift by one position fails.
    QTest::newRow("each flag in its place") << 0 << 1 << 0 << 1 << QString("/") << 0;
    QTest::newRow("the other flags") << 1 << 0 << 1 << 0 << QString("/") << 0;
    QTest::newRow("true as -1") << -1 << -1 << -1 << -1 << QString("/") << 0;
    QTest::newRow("empty root stays an empty text") << 1 << 0 << 0 << 0 << QString("") << 0;
    QTest::newRow("unset root is none") << 1 << 0 << 0 << 0 << QString() << 0;
}

void TestBridges::zipRequest() {
    QFETCH(int, junkDirs);
    QFETCH(int, recurse);
    QFETCH(int, update);
    QFETCH(int, freshen);
    QFETCH(QString, rootDir);
    QFETCH(int, engineResult);
    fake.zipScript().result = engineResult;
    // The names start at slot 0, and the first argument of RunZip says how many are used.
    TextRecord names;
    names[0] = "/home/user/file.txt";

    QCOMPARE(RunZip(1, "/tmp/new.zip", names, junkDirs, recurse, update, freshen, rootDir), engineResult);

    const FakeZipSeen &s = fake.zipSeen();
    // The engine needs this order: hooks first through ZpInit, then the options, then the archive
    // call.
    QCOMPARE(QByteArray(s.order), QByteArray("IOA"));
    QVERIFY(s.printSet && s.passwordSet && s.commentSet);
    QVERIFY(s.progressSet);
    int expected[27] = {};
    // The indexes count from 0, while the failure message counts from 1, so junkDirs is reported
    // as position 13. The comparison with 0 turns -1 into 1.
    expected[12] = junkDirs != 0;
    expected[13] = recurse != 0;
    expected[18] = update != 0;
    expected[19] = freshen != 0;
    for (int i = 0; i < 27; ++i)
        QVERIFY2(s.flags[i] == expected[i], qPrintable(QString("flag at position %1").arg(i + 1)));
    // The level is a char holding the number 0, not the digit '0'; the cast makes the comparison
    // numeric.
    QCOMPARE(int(s.level), 0);
    QVERIFY(s.date.isNull);
    QCOMPARE(s.rootDir.isNull != 0, rootDir.isNull());
    QCOMPARE(Seen(s.rootDir), rootDir);
    QCOMPARE(s.argc, 1);
    QCOMPARE(Seen(s.zipName), QString("/tmp/new.zip"));
    QCOMPARE(Seen(s.names0), QString("/home/user/file.txt"));
    QVERIFY(s.names1.isNull);
    QCOMPARE(s.passwordAnswer, 1);
    QVERIFY(s.commentKept);
    QCOMPARE(names[0], QString("/home/user/file.txt"));
}

// A delete: the eighteenth flag alone, and every name in the one call, past the record's 100 slots.
void TestBridges::zipDeleteRequest() {
    fake.zipScript().result = 12;
    QStringList names;
    // Index 0 to 149, with brackets and a star in the names, which have to arrive without any
    // escaping or expansion.
    for (int i = 0; i < 150; ++i)
        names << QString("f[%1]*.txt").arg(i);

    QCOMPARE(RunZipDelete("/tmp/a.zip", names), 12);

    const FakeZipSeen &s = fake.zipSeen();
    QCOMPARE(QByteArray(s.order), QByteArray("IOA"));
    int expected[27] = {};
    // Index 17 is the eighteenth flag. The loop also proves that no option of an ordinary zip run
    // is set along with it.
    expected[17] = 1;
    for (int i = 0; i < 27; ++i)
        QVERIFY2(s.flags[i] == expected[i], qPrintable(QString("flag at position %1").arg(i + 1)));
    QCOMPARE(s.argc, 150);
    QCOMPARE(Seen(s.zipName), QString("/tmp/a.zip"));
    QCOMPARE(Seen(s.names0), QString("f[0]*.txt"));
    QCOMPARE(Seen(s.names1), QString("f[1]*.txt"));
    QVERIFY(s.rootDir.isNull);
}

void TestBridges::zipPrintLetsEventsRun() {
    bool ran = false;
    // A timer of 0 ms fires only when an event loop runs, so it has to be started before the call
    // that is expected to process events.
    QTimer::singleShot(0, this, [&] { ran = true; });
    fake.zipScript().print = "  adding: file.txt (stored 0%)\n";
    TextRecord names;
    names[0] = "/tmp/file.txt";
    QCOMPARE(RunZip(1, "/tmp/a.zip", names, 1, 0, 0, 0, "/"), 0);
    QVERIFY(ran); // only the print hook ran the event loop during the call
    QCOMPARE(ZipMessageBuffer(), QString("  adding: file.txt (stored 0%)\n"));
}

// The zip engine calls its print hook with no text while it works through a large file, only so that
// the window stays alive.
void TestBridges::zipPrintWithoutTextLetsEventsRun_data() {
    QTest::addColumn<bool>("nullText");
    QTest::newRow("no text at all") << true;
    QTest::newRow("text of length 0") << false;
}

void TestBridges::zipPrintWithoutTextLetsEventsRun() {
    QFETCH(bool, nullText);
    bool ran = false;
    QTimer::singleShot(0, this, [&] { ran = true; });
    ZipMessageBuffer() = "before";
    char text[] = "ignored";
    // The length is 0 in both rows. The hook must process events before it gives up on an empty
    // text, and must not read the text when the pointer is null.
    QCOMPARE(ZipPrintCallback(nullText ? nullptr : text, 0), 0);
    QVERIFY(ran);
    QCOMPARE(ZipMessageBuffer(), QString("before"));
}

// The heartbeat listener hears the engine's progress record on each heartbeat, after pending events
// (where a Cancel click is seen), and its answer stops the engine at once; without a listener, or while
// it answers false, the engine goes on.
void TestBridges::zipHeartbeatListenerStops_data() {
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("stopAfter"); // heartbeats the listener lets pass; -1 never stops
    QTest::addColumn<int>("made");
    QTest::addColumn<int>("result");
    QTest::newRow("no listener") << false << -1 << 4 << 0;
    QTest::newRow("listener that goes on") << true << -1 << 4 << 0;
    // With stopAfter 1 the first heartbeat compares 1 > 1 and goes on, and the second compares 2 >
    // 1 and stops. Two of the four heartbeats are made.
    QTest::newRow("stop on the second") << true << 1 << 2 << int(kZipStopped);
}

void TestBridges::zipHeartbeatListenerStops() {
    QFETCH(bool, listening);
    QFETCH(int, stopAfter);
    QFETCH(int, made);
    QFETCH(int, result);
    fake.zipScript().heartbeats = 4;
    fake.zipScript().heartbeatName = "big300.bin";
    fake.zipScript().heartbeatStep = 100;
    fake.zipScript().heartbeatSize = 400;
    struct Heard {
        QString name;
        uint64_t bytesRead, size;
        bool afterEvents;
    };
    QList<Heard> heard;
    bool eventsRan = false;
    // Queued before RunZip, so eventsRan is true inside the listener only if the hook processed
    // events before calling it.
    QTimer::singleShot(0, this, [&] { eventsRan = true; });
    if (listening) {
        SetZipHeartbeatListener([&](const QString &name, uint64_t bytesRead, uint64_t size) {
            // Appended before the decision below, so heard.size() already includes the current
            // heartbeat.
            heard.append({name, bytesRead, size, eventsRan});
            return stopAfter >= 0 && heard.size() > stopAfter;
        });
    }
    TextRecord names;
    names[0] = "/tmp/big300.bin";
    // The code is stored and the listener removed before the first check. init() does not reset
    // this listener, and a check that fails earlier would leave one behind that refers to dead
    // local variables.
    const int code = RunZip(1, "/tmp/a.zip", names, 1, 0, 0, 0, "/");
    SetZipHeartbeatListener({});
    QCOMPARE(code, result);
    QCOMPARE(fake.zipSeen().heartbeatsMade, made);
    if (!listening)
        return;
    QCOMPARE(heard.size(), made);
    for (int i = 0; i < heard.size(); ++i) {
        QCOMPARE(heard[i].name, QString("big300.bin"));
        // The count is the running total, not the step: 100, 200, 300 and 400 when nothing stops
        // the engine.
        QCOMPARE(heard[i].bytesRead, uint64_t(100 * (i + 1)));
        QCOMPARE(heard[i].size, uint64_t(400));
        QVERIFY(heard[i].afterEvents);
    }
}

void TestBridges::nonAsciiTextsReachEngines() {
    const QString archive = QString::fromUtf8("/tmp/Grüße/ärchiv €.zip");
    // The emoji lies outside the 16-bit range: it is two units in a QString and four bytes in
    // UTF-8, so converting unit by unit would break it.
    const QString entry = QString::fromUtf8("ordner/überall 😀.txt");
    NamesRecord()[0] = entry;
    QCOMPARE(RunUnzip(archive, QString::fromUtf8("/tmp/zïel"), 0, 1, 0, 1, 1, 0), std::optional<int>(0));
    // Compares raw bytes instead of decoded text, so the encoding itself is checked.
    QCOMPARE(QByteArray(fake.unzipSeen().zipName.text), archive.toUtf8());
    QCOMPARE(QByteArray(fake.unzipSeen().names0.text), entry.toUtf8());
    QCOMPARE(QByteArray(fake.unzipSeen().extractDir.text), QString::fromUtf8("/tmp/zïel").toUtf8());
    QCOMPARE(NamesRecord()[0], entry);

    TextRecord names;
    names[0] = QString::fromUtf8("/tmp/Grüße/naïve.txt");
    QCOMPARE(RunZip(1, archive, names, 0, 0, 0, 0, QString::fromUtf8("/tmp/Grüße/")), 0);
    QCOMPARE(QByteArray(fake.zipSeen().zipName.text), archive.toUtf8());
    QCOMPARE(QByteArray(fake.zipSeen().names0.text), names[0].toUtf8());
    QCOMPARE(QByteArray(fake.zipSeen().rootDir.text), QString::fromUtf8("/tmp/Grüße/").toUtf8());
}

void TestBridges::missingEngine_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("no library file") << QString("/nonexistent/libnothing.so") << QString("libnothing.so");
    // This library does load, so the check has to cover each needed function. Binding only a part
    // of an engine counts as no engine at all.
    QTest::newRow("a function missing") << kPartialEngine << QFileInfo(kPartialEngine).fileName();
}

void TestBridges::missingEngine() {
    QFETCH(QString, library);
    QFETCH(QString, fileName);
    SetUnzipLibraryPath(library);
    SetZipLibraryPath(library);

    // std::nullopt means that no engine ran, which keeps it apart from any result code an engine
    // could return.
    QCOMPARE(ListAll("/tmp/a.zip"), std::nullopt);
    QCOMPARE(UnzipMessageBuffer(), "The unzip engine " + fileName + " could not be loaded.\n");
    QVERIFY(ListingText().isEmpty());
    // Emptied so that the next message can only come from UnzipTargetOf, which reports the same
    // failure on its own.
    UnzipMessageBuffer().clear();
    QVERIFY(!UnzipTargetOf("/tmp", "a.txt", 1).has_value());
    QCOMPARE(UnzipMessageBuffer(), "The unzip engine " + fileName + " could not be loaded.\n");

    TextRecord names;
    names[0] = "/tmp/file.txt";
    // RunZip returns a plain int, so the missing engine has a code of its own here instead of
    // std::nullopt.
    QCOMPARE(RunZip(1, "/tmp/a.zip", names, 1, 0, 0, 0, "/"), kZipEngineMissing);
    QCOMPARE(ZipMessageBuffer(), "The zip engine " + fileName + " could not be loaded.\n");
    QCOMPARE(fake.zipSeen().order[0], '\0'); // the whole fake is untouched

    // Pointed at a working engine again, the bridges bind it on their next call.
    SetUnzipLibraryPath(kFakeEngine);
    SetZipLibraryPath(kFakeEngine);
    QCOMPARE(ListAll("/tmp/a.zip"), std::optional<int>(0));
    QCOMPARE(RunZip(1, "/tmp/a.zip", names, 1, 0, 0, 0, "/"), 0);
}

void TestBridges::messageBoxPrompt_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes replaces") << "yes" << 102;
    QTest::newRow("No keeps") << "no" << 100;
    QTest::newRow("Cancel replaces none") << "cancel" << 104;
    // Escape and the closing of the window count as Cancel, so leaving the box without a choice
    // never overwrites a file.
    QTest::newRow("Escape replaces none") << "escape" << 104;
    QTest::newRow("closing replaces none") << "close" << 104;
}

void TestBridges::messageBoxPrompt() {
    QFETCH(QString, action);
    QFETCH(int, answer);
    // Installs the real message box as the replace prompt; init() removes it again before the next
    // row.
    InstallEnginePrompts();
    QString title, text;
    QMessageBox::StandardButtons buttons;
    // The box is modal and blocks the hook call below, so the click has to be queued first. It
    // runs inside the box's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Title, text and buttons are copied while the box is open, because it is out of reach
        // once the hook has returned.
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        if (action == "escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (action == "close")
            box->close();
        else
            box->button(action == "yes"  ? QMessageBox::Yes
                        : action == "no" ? QMessageBox::No
                                         : QMessageBox::Cancel)
                ->click();
    });
    char name[] = "/out/a.txt";
    // Returns only after the queued action has closed the box, so the copied values are ready for
    // the checks that follow.
    QCOMPARE(UnzipReplaceCallback(name), answer);
    QCOMPARE(title, QString("KAZMO-Zip"));
    QCOMPARE(text, QString("Overwrite /out/a.txt?"));
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it; without that include its meta-object code would be missing at link time.
KZ_TEST_MAIN(TestBridges)
#include "tst_bridges.moc"
