// ErrorText: every row of the message table in both languages, and how the language is chosen.
#include "StoreFixture.h"
#include "common/TestEnv.h"
#include "support/Fehler.h"
#include "support/modTools.h"

using namespace kztest;

class TestFehler : public QObject {
    Q_OBJECT

    void setLanguage(const char *language) {
        clearStore();
        if (language)
            WriteSetting("Main", "Language", QString::fromUtf8(language), "QJ");
    }

private slots:
    void table_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("german");
        QTest::addColumn<QString>("english");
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
        row(5, "", "");
        row(0, "", "");
        row(-1, "", "");
        row(60, "", "");
        row(77, "", "");
    }
    void table() {
        QFETCH(int, number);
        QFETCH(QString, german);
        QFETCH(QString, english);
        setLanguage(nullptr);
        QCOMPARE(ErrorText(number), german);
        setLanguage("English");
        QCOMPARE(ErrorText(number), english);
    }

    // Only the exact word selects English; the language is read anew on every call.
    void language_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("iniText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing stored") << QString() << QString() << "Pfad nicht gefunden.";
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
        clearStore();
        if (!stored.isNull())
            WriteSetting("Main", "Language", stored, "QJ");
        if (!iniText.isNull())
            writeFile(configFolder() + "/QJ.INI", iniText.toUtf8());
        QCOMPARE(ErrorText(76), expected);
    }
};

KZ_TEST_MAIN(TestFehler)
#include "tst_fehler.moc"
