// The overwrite prompt: the two files' lines and which is marked newer, its five buttons in their
// order with their answers and accelerators.
#include "dialogs/frmOverwrite.h"
#include "skin/ProgramState.h"
#include "tests/common/TestEnv.h"

#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace {

using Facts = frmOverwrite::FileFacts;

// Gives a local time; seconds left out count as 0, so rows that test the newer mark near its limit
// pass them explicitly.
QDateTime at(int year, int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

} // namespace

// Qt Test runs a function once per row of its _data partner, with init and cleanup around each
// run. The expected lines are written out in full, so the default locale has to be fixed before a
// prompt is filled.
class TestOverwritePrompt : public QObject {
    Q_OBJECT
    QLocale before;

private slots:
    // Keeps the current default locale, then sets German, which the fileLines rows rely on for
    // "12.698", "1,5" and "17.05.2024".
    void init() {
        before = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Runs after a failed check too, so the locale that timesToTheMinute sets does not reach the
    // next row or test.
    void cleanup() { QLocale::setDefault(before); }

    void fileLines_data() {
        QTest::addColumn<std::optional<int64_t>>("existingSize");
        QTest::addColumn<QDateTime>("existingTime");
        QTest::addColumn<std::optional<int64_t>>("archiveSize");
        QTest::addColumn<QDateTime>("archiveTime");
        QTest::addColumn<QString>("existingLine");
        QTest::addColumn<QString>("archiveLine");
        using S = std::optional<int64_t>;
        // 12698 / 1024 is about 12.4 and 14438 / 1024 about 14.1, shown as whole KByte with the
        // exact count in brackets.
        QTest::newRow("entry newer") << S(12698) << at(2024, 5, 17, 13, 45) << S(14438)
                                     << at(2024, 6, 1, 9, 12)
                                     << "Existing: 12 KByte (12.698 Bytes), 17.05.2024 13:45"
                                     << "In the archive: 14 KByte (14.438 Bytes), 01.06.2024 09:12 (newer)";
        QTest::newRow("existing newer")
            << S(14438) << at(2024, 6, 1, 9, 12) << S(12698) << at(2024, 5, 17, 13, 45)
            << "Existing: 14 KByte (14.438 Bytes), 01.06.2024 09:12 (newer)"
            << "In the archive: 12 KByte (12.698 Bytes), 17.05.2024 13:45";
        // A gap of up to two seconds counts as the same time, so neither line gets the mark
        // although the archive's time is later.
        QTest::newRow("two seconds apart are equal")
            << S(100) << at(2024, 5, 17, 13, 45, 0) << S(100) << at(2024, 5, 17, 13, 45, 2)
            << "Existing: 100 Byte, 17.05.2024 13:45"
            << "In the archive: 100 Byte, 17.05.2024 13:45";
        QTest::newRow("three seconds apart are not")
            << S(100) << at(2024, 5, 17, 13, 45, 3) << S(100) << at(2024, 5, 17, 13, 45, 0)
            << "Existing: 100 Byte, 17.05.2024 13:45 (newer)"
            << "In the archive: 100 Byte, 17.05.2024 13:45";
        // From 23:59:59 to 00:00:01 is two seconds, so the files count as equal even though day
        // and year differ in the text.
        QTest::newRow("across midnight") << S(0) << at(2023, 12, 31, 23, 59, 59) << S(0)
                                         << at(2024, 1, 1, 0, 0, 1) << "Existing: 0 Byte, 31.12.2023 23:59"
                                         << "In the archive: 0 Byte, 01.01.2024 00:00";
        // 1572864 is 1.5 * 1048576. 1023 is one below a KByte, so it stays in Byte, grouped but
        // without a second count in brackets.
        QTest::newRow("megabytes with the count")
            << S(1572864) << at(2024, 5, 17, 13, 45) << S(1023) << at(2024, 5, 17, 13, 45)
            << "Existing: 1,5 MByte (1.572.864 Bytes), 17.05.2024 13:45"
            << "In the archive: 1.023 Byte, 17.05.2024 13:45";
        // An invalid QDateTime reads "date unknown", and the known date on the other side is not
        // marked newer, as there is nothing to compare it with.
        QTest::newRow("entry date missing") << S(10) << at(2024, 5, 17, 13, 45) << S(10) << QDateTime()
                                            << "Existing: 10 Byte, 17.05.2024 13:45"
                                            << "In the archive: 10 Byte, date unknown";
        // An empty size is different from 0: it reads "size unknown", while the zero in the
        // midnight row reads "0 Byte".
        QTest::newRow("existing facts missing") << S() << QDateTime() << S(10) << at(2024, 5, 17, 13, 45)
                                                << "Existing: size unknown, date unknown"
                                                << "In the archive: 10 Byte, 17.05.2024 13:45";
    }
    void fileLines() {
        QFETCH(std::optional<int64_t>, existingSize);
        QFETCH(QDateTime, existingTime);
        QFETCH(std::optional<int64_t>, archiveSize);
        QFETCH(QDateTime, archiveTime);
        QFETCH(QString, existingLine);
        QFETCH(QString, archiveLine);
        frmOverwrite prompt(nullptr);
        // The existing file goes first and the archive's entry second; swapped, the mark would
        // land on the wrong line.
        prompt.ShowFiles({existingSize, existingTime}, {archiveSize, archiveTime});
        QCOMPARE(prompt.lblExisting->text(), existingLine);
        QCOMPARE(prompt.lblInArchive->text(), archiveLine);
        // The marked line is also the bold one.
        QCOMPARE(prompt.lblExisting->font().bold(), existingLine.endsWith("(newer)"));
        QCOMPARE(prompt.lblInArchive->font().bold(), archiveLine.endsWith("(newer)"));
    }

    // Whatever the locale's own short time, the prompt shows times to the minute as the list does.
    void timesToTheMinute_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("line");
        QTest::newRow("C") << QLocale::c() << "Existing: 1 Byte, 17 May 2024 13:45";
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany)
                                << "Existing: 1 Byte, 17.05.2024 13:45";
        QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia)
                                 << "Existing: 1 Byte, 17.05.2024 13:45";
    }
    // The time given ends in 59 seconds and must still read 13:45, so seconds are cut off and not
    // rounded up. The locale is not passed to FactsLine; it takes effect as the default.
    void timesToTheMinute() {
        QFETCH(QLocale, locale);
        QFETCH(QString, line);
        QLocale::setDefault(locale);
        QCOMPARE(frmOverwrite::FactsLine("Existing", {1, at(2024, 5, 17, 13, 45, 59)}, false), line);
    }

    // Yes, All, No and Cancel keep their order and answers; No to all comes after No, answers " 4",
    // and its accelerator is its own. Every button fits the prompt, below the lines.
    void buttons() {
        frmOverwrite prompt(nullptr);
        // A name of 300 letters without a break makes the question as awkward as it gets for the
        // layout; the position checks below must hold even then.
        prompt.Label1->setText(frmOverwrite::Question(QString(300, 'p')));
        // Positions are only settled once the prompt is shown, so this comes before any geometry
        // is read.
        prompt.show();
        // The order expected from left to right; the values index cmdOverwrite, so position and
        // answer are checked separately.
        const QList<int> order = {frmOverwrite::Yes, frmOverwrite::All, frmOverwrite::No,
                                  frmOverwrite::NoToAll, frmOverwrite::CancelRun};
        const QStringList captions = {"&Yes", "&All", "&No", "N&o to all", "Cancel"};
        QSet<QChar> accelerators;
        for (int i = 0; i < order.size(); ++i) {
            QPushButton *button = prompt.cmdOverwrite[order[i]];
            QCOMPARE(button->text(), captions[i]);
            if (i > 0)
                QVERIFY(button->x() > prompt.cmdOverwrite[order[i - 1]]->geometry().right());
            QVERIFY(prompt.rect().contains(button->geometry()));
            QVERIFY(button->y() > prompt.lblInArchive->geometry().bottom());
            // "Cancel" has no ampersand, so indexOf gives -1 and it is skipped. In "N&o to all"
            // the letter is "o", which keeps it apart from the "n" of "&No".
            const qsizetype amp = button->text().indexOf('&');
            // std::exchange adds this letter to the set but returns the set as it was before, so
            // the letter is compared with earlier buttons only and not with itself.
            if (amp >= 0)
                QVERIFY(!std::exchange(accelerators,
                                       accelerators + QSet<QChar>{button->text().at(amp + 1).toLower()})
                             .contains(button->text().at(amp + 1).toLower()));
        }
        QVERIFY(prompt.lblExisting->y() > prompt.Label1->geometry().bottom());
        prompt.cmdOverwrite[frmOverwrite::NoToAll]->click();
        // The answer is left in tag as text, and the leading blank is part of it.
        QCOMPARE(prompt.tag, QStringLiteral(" 4"));
    }
};

KZ_TEST_MAIN(TestOverwritePrompt)
#include "tst_overwriteprompt.moc"
