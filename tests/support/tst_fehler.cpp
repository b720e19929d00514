// ErrorText: every row of the message table in both languages, and how the language is chosen.
#include "StoreFixture.h"
#include "common/TestEnv.h"
#include "support/Fehler.h"
#include "support/modTools.h"

using namespace kztest;

namespace {

// Sets the three locale variables; a null text unsets one.
void setLocale(const char *all, const char *messages, const char *lang) {
    // Each call writes all three variables, so a locale left by an earlier row or by the shell
    // that started the test cannot leak into the next one.
    const std::pair<const char *, const char *> variables[] = {
        {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};
    for (const auto &[name, value] : variables) {
        // The test is for null, not for empty text: "" is put into the environment as a set but
        // empty variable, which the row with an empty LC_ALL depends on.
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
}

} // namespace

// Qt Test pairs each slot with its _data slot and runs it once per row, with init() before every
// row. The locale lives in the process environment and the settings on disk, so both outlast a row
// and have to be set up again each time.
class TestFehler : public QObject {
    Q_OBJECT

    void setLanguage(const char *language) {
        // Clearing comes first because a value or profile file left from an earlier call would
        // otherwise still decide. With a null language nothing is written afterwards and the
        // locale is left to choose.
        clearStore();
        if (language)
            WriteSetting("Main", "Language", QString::fromUtf8(language), "QJ");
    }

private slots:
    // A German locale for every test that does not set its own, so a stored value shows that it decides.
    void init() { setLocale(nullptr, nullptr, "de_DE.UTF-8"); }

    void table_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("german");
        QTest::addColumn<QString>("english");
        // The number doubles as the row's tag, so a failure names the error number even where two
        // rows share a text, as 52 and 64 do. The texts hold umlauts and are therefore decoded as
        // UTF-8.
        auto row = [](int n, const char *de, const char *en) {
            QTest::addRow("%d", n) << n << QString::fromUtf8(de) << QString::fromUtf8(en);
        };
        row(52, "Dateiname falsch.", "Wrong filename.");
        row(53, "Datei nicht gefunden.", "File not found.");
        row(54, "Dateimodus falsch.", "Wrong filemodus.");
        row(55, "Datei bereits geöffnet.", "File already opened.");
        row(57, "Geräte-Eingabe/Ausgabe-Fehler.", "Device-I/O-Error.");
        row(58, "Datei bereits vorhanden.", "File already exists.");
        row(59, "Falsche Datensatzlänge.", "Wrong databaselength.");
        row(61,
            "Nicht genügend Speicher auf Datenträger. Löschen Sie ein oder mehrere Dateien oder benutzen Sie "
            "einen anderen.",
            "Not enough memory on disc. Delete one or more files, or use another disc.");
        row(62, "Eingabe über das Ende der Datei hinaus. ", "Input over end.");
        row(63, "Datensatznummer falsch.", "Wrong databasenumber.");
        row(64, "Dateiname falsch.", "Wrong filename.");
        row(67, "Zu viele Dateien.", "To much files.");
        row(68, "Gerät nicht verfügbar.", "Device not available.");
        row(70, "Zugriff verweigert.", "Access denied.");
        row(71, "Diskette nicht bereit.", "Disc not ready.");
        row(74, "Umbenennen auf versch. Laufwerken nicht möglich.",
            "Umbenennen auf versch. Laufwerken nicht möglich.");
        row(75, "Pfad-/Dateizugriffsfehler.", "Path-/File-Access-error.");
        row(76, "Pfad nicht gefunden.", "Path not found.");
        // Numbers without a message give an empty text in both languages. 60 lies in a gap between
        // two known numbers, 77 is just past the last one, and 0 and -1 check the lower end.
        row(5, "", "");
        row(0, "", "");
        row(-1, "", "");
        row(60, "", "");
        row(77, "", "");
    }
    // Both languages are checked in one row, so the second half also shows that the first language
    // is not kept. As init() sets a German locale, the English text can only come from the stored
    // word.
    void table() {
        QFETCH(int, number);
        QFETCH(QString, german);
        QFETCH(QString, english);
        setLanguage("Deutsch");
        QCOMPARE(ErrorText(number), german);
        setLanguage("English");
        QCOMPARE(ErrorText(number), english);
    }

    // Only the exact word selects English; the language is read anew on every call. A stored value
    // decides whatever the locale says (English here, so German can only come from the store).
    void language_data() {
        // In the first two columns a null QString means that nothing is written, while "" means
        // that an empty value is written. The two cases have different results, so they must not
        // be mixed up.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("iniText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing stored: the locale") << QString() << QString() << "Path not found.";
        // An empty value still counts as stored: it is not the word English, so the result is
        // German although the locale is en_GB. The next row shows the same for an empty entry in
        // the profile file.
        QTest::newRow("stored empty") << "" << QString() << "Pfad nicht gefunden.";
        QTest::newRow("empty in QJ.INI") << QString() << "[Main]\nLanguage=\n"
                                         << "Pfad nicht gefunden.";
        QTest::newRow("English") << "English" << QString() << "Path not found.";
        QTest::newRow("lower case") << "english" << QString() << "Pfad nicht gefunden.";
        QTest::newRow("trailing blank") << "English " << QString() << "Pfad nicht gefunden.";
        QTest::newRow("Deutsch") << "Deutsch" << QString() << "Pfad nicht gefunden.";
        QTest::newRow("from QJ.INI") << QString() << "[Main]\nLanguage=English\n"
                                     << "Path not found.";
        QTest::newRow("store wins over QJ.INI") << "Deutsch"
                                                << "[Main]\nLanguage=English\n"
                                                << "Pfad nicht gefunden.";
    }
    void language() {
        QFETCH(QString, stored);
        QFETCH(QString, iniText);
        QFETCH(QString, expected);
        // This replaces the German locale from init(). With German as the locale, the rows
        // expecting German would pass even if the stored value were ignored.
        setLocale(nullptr, nullptr, "en_GB.UTF-8");
        // QDir name filters ignore case by default, so the *.ini pattern also removes the QJ.INI
        // written by the previous row.
        clearStore();
        if (!stored.isNull())
            WriteSetting("Main", "Language", stored, "QJ");
        if (!iniText.isNull())
            writeFile(configFolder() + "/QJ.INI", iniText.toUtf8());
        QCOMPARE(ErrorText(76), expected);
    }

    // With nothing stored anywhere the locale decides, its variables taken in the C library's order:
    // the first one set wins, and only a German one gives German.
    void languageOfTheLocale_data() {
        QTest::addColumn<QByteArray>("all");
        QTest::addColumn<QByteArray>("messages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("expected");
        const QString german = "Pfad nicht gefunden.", english = "Path not found.";
        // A default QByteArray is null and stands for a variable that is not set, in contrast to
        // QByteArray(""), which is set and empty.
        const QByteArray unset;
        QTest::newRow("LANG German") << unset << unset << QByteArray("de_DE.UTF-8") << german;
        QTest::newRow("LANG bare de") << unset << unset << QByteArray("de") << german;
        QTest::newRow("LANG Swiss German") << unset << unset << QByteArray("de_CH.UTF-8") << german;
        QTest::newRow("LANG English") << unset << unset << QByteArray("en_US.UTF-8") << english;
        QTest::newRow("LANG French") << unset << unset << QByteArray("fr_FR.UTF-8") << english;
        QTest::newRow("LANG C") << unset << unset << QByteArray("C.UTF-8") << english;
        QTest::newRow("none set") << unset << unset << unset << english;
        QTest::newRow("LC_MESSAGES over LANG")
            << unset << QByteArray("en_US.UTF-8") << QByteArray("de_DE.UTF-8") << english;
        QTest::newRow("LC_MESSAGES German")
            << unset << QByteArray("de_AT.UTF-8") << QByteArray("en_US.UTF-8") << german;
        QTest::newRow("LC_ALL over both")
            << QByteArray("de_DE.UTF-8") << QByteArray("en_US.UTF-8") << QByteArray("en_US.UTF-8") << german;
        // C is a set value that is not German, so the search ends at LC_ALL and the two German
        // variables behind it are not consulted.
        QTest::newRow("LC_ALL English")
            << QByteArray("C") << QByteArray("de_DE.UTF-8") << QByteArray("de_DE.UTF-8") << english;
        QTest::newRow("empty LC_ALL counts as unset")
            << QByteArray("") << unset << QByteArray("de_DE.UTF-8") << german;
    }
    void languageOfTheLocale() {
        QFETCH(QByteArray, all);
        QFETCH(QByteArray, messages);
        QFETCH(QByteArray, lang);
        QFETCH(QString, expected);
        clearStore();
        // constData() of a null QByteArray points to an empty string and not to null, so without
        // these checks an unset variable would be set to "" instead.
        setLocale(all.isNull() ? nullptr : all.constData(),
                  messages.isNull() ? nullptr : messages.constData(),
                  lang.isNull() ? nullptr : lang.constData());
        QCOMPARE(ErrorText(76), expected);
        // A stored value still decides, whichever way the locale points.
        WriteSetting("Main", "Language", expected == german() ? "English" : "Deutsch", "QJ");
        // The opposite language was stored just before, so the result has to flip. The French row,
        // for example, first gives English, then stores Deutsch and must give the German text.
        QCOMPARE(ErrorText(76), expected == german() ? QString("Path not found.") : german());
    }

private:
    // Besides being an expected text, this tells languageOfTheLocale() which language a row
    // expects, so it must stay equal to the German text of its data rows.
    static QString german() { return QStringLiteral("Pfad nicht gefunden."); }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the generated moc code has to be
// included after it, where the full class is known.
KZ_TEST_MAIN(TestFehler)
#include "tst_fehler.moc"
