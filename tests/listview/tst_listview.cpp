// The list view: its model, the four views, the columns, sorting with the header mapping, the context
// menu and its check marks, the status line texts and the Autoselect styles.
#include "tests/common/TestEnv.h"

#include "mainwindow/ZipListView.h"
#include "mainwindow/frmMenu.h"
#include "mainwindow/modKZip.h"
#include "session/ArchiveModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

namespace {

// Builds one listing entry from a stored path plus whatever a test cares about; the rest defaults
// to 1 byte at 9:05 on 22 April 1998. The folder goes into the path itself: "docs/a.txt" is later
// read back as Directory "docs/" and Name "a.txt".
ArchiveModel::Entry entry(const QString &name, uint64_t size = 1, int year = 1998, int month = 4,
                          int day = 22, int hour = 9, int minute = 5) {
    ArchiveModel::Entry e;
    e.storedName = name;
    e.size = size;
    e.year = year;
    e.month = month;
    e.day = day;
    e.hour = hour;
    e.minute = minute;
    return e;
}

// Entries whose orders differ by every sort key.
std::vector<ArchiveModel::Entry> mixedEntries() {
    // Several tests rely on the rows these four take when sorted by name: alpha 0, Bravo 1,
    // Charlie 2, delta 3. Changing a name, size, date or time here changes the expected orders in
    // sortOrder as well.
    return {entry("b/Charlie.txt", 12345678901ull, 2005, 1, 5, 9, 5),
            entry("a/alpha.txt", 2048, 1998, 4, 22, 12, 30), entry("Bravo.txt", 9, 1981, 12, 31, 0, 7),
            entry("c/delta.txt", 10000000, 2080, 6, 1, 23, 59)};
}

// Reads the names row by row through the list, so the result is the order shown after sorting, not
// the order in which the entries were added.
QStringList namesInOrder(const ZipListView &list) {
    QStringList names;
    for (int i = 0; i < list.ItemCount(); ++i)
        names.append(list.SubItem(i, ArchiveModel::Name));
    return names;
}

// Returns the sort key whose menu entry is marked, -1 when none is and -2 when several are, so
// comparing the result with a key also proves that the mark is single. Slots without an action are
// skipped; menuCaptions expects slots 1 and 2 to be empty.
int checkedSortEntry() {
    int checked = -1;
    for (int k = 0; k < 7; ++k)
        if (frmMenu::instance()->mnuSort[k] && frmMenu::instance()->mnuSort[k]->isChecked()) {
            if (checked >= 0)
                return -2; // more than one mark
            checked = k;
        }
    return checked;
}

} // namespace

// Every test function, and every data row of one, runs between its own init() and cleanup() and so
// gets a fresh window, list and status label. The menu from frmMenu::instance() and the default
// locale are shared by the whole run, so a test that changes them must leave them usable for the
// next.
class tst_listview : public QObject {
    Q_OBJECT
private:
    ZipListView *m_list = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_window = nullptr;

    // Replaces the contents: AddEntries alone appends, as modelUnderTester shows with 4 + 1 = 5
    // rows, so the old entries have to go first.
    void fill(std::vector<ArchiveModel::Entry> entries) {
        m_list->RemoveAllItems();
        m_list->AddEntries(std::move(entries));
    }
    // Gives the middle of a row's first column in viewport coordinates of the view now showing.
    // Call it after SetView, and again after anything that moves rows, because the point belongs
    // to that view and layout.
    QPoint centreOf(int row) const {
        QAbstractItemView *v = m_list->CurrentView();
        return v->visualRect(m_list->Model()->index(row, 0)).center();
    }

private slots:
    // Date texts follow the default locale, so it is fixed before the first test; otherwise
    // expectations such as "4/22/98" would depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init() {
        m_window = new QWidget;
        m_window->resize(800, 600);
        m_list = new ZipListView(m_window);
        m_list->resize(800, 560);
        m_status = new QLabel(m_window);
        m_list->SetStatusLabel(m_status);
        m_window->show();
        // Clicks, grabs and item rectangles need a window that is really on screen, so no test
        // starts before it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The menu outlives the list of the previous test, and with it a mark such as 6; a new
        // list starts sorted by name, so the mark is put back to 0 to match.
        frmMenu::instance()->CheckSortEntry(0);
    }
    void cleanup() {
        // A context menu opened by a test is a popup that would stay up and take the next test's
        // mouse input, so it is closed before the window goes.
        frmMenu::instance()->mnulv->hide();
        // The list and the label were built on this window and are deleted with it; init() sets
        // the pointers anew.
        delete m_window;
    }

    // --- The model ----------------------------------------------------------------------------------

    void modelUnderTester() {
        ArchiveModel model;
        // The tester checks the model's consistency whenever the model signals a change, so it has
        // to be attached before the first entry is added. In QtTest mode a violation fails this
        // test instead of only being logged.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.AddEntries(mixedEntries());
        // Runs through the keys out of order, including 1 and 2, which have no menu entry, and 9,
        // which has no column. Key 9 comes last, so the entry added next goes into a model that
        // already holds rows and has been re-sorted.
        for (int key : {5, 6, 4, 3, 0, 1, 2, 9})
            model.SetSortKey(key);
        model.AddEntries({entry("e.txt")});
        QCOMPARE(model.rowCount(), 5);
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void columns_data() {
        // Counted from 1, as ColumnWidth and SetColumnWidth count; the model's sections count from
        // 0, hence the "header - 1" in the test.
        QTest::addColumn<int>("header");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("right");
        QTest::addColumn<int>("width");
        QTest::newRow("Name") << 1 << "Name" << false << 100;
        QTest::newRow("Size") << 2 << "Size" << true << 50;
        QTest::newRow("Date") << 3 << "Date" << true << 50;
        QTest::newRow("Time") << 4 << "Time" << true << 0;
        QTest::newRow("Directory") << 5 << "Directory" << false << 100;
        QTest::newRow("RSize") << 6 << "RSize" << false << 0;
        QTest::newRow("RDate") << 7 << "RDate" << false << 0;
    }
    // Collapsed columns are present with width 0 and still hold their texts.
    void columns() {
        QFETCH(int, header);
        QFETCH(QString, caption);
        QFETCH(bool, right);
        QFETCH(int, width);
        fill({entry("docs/a.txt", 1234)});
        const ArchiveModel *model = m_list->Model();
        QCOMPARE(model->columnCount(), 7);
        QCOMPARE(model->headerData(header - 1, Qt::Horizontal).toString(), caption);
        const auto align =
            model->data(model->index(0, header - 1), Qt::TextAlignmentRole).value<Qt::Alignment>();
        QCOMPARE(bool(align & Qt::AlignRight), right);
        QCOMPARE(m_list->ColumnWidth(header), width);
        QVERIFY(!m_list->ReportView()->isColumnHidden(header - 1));
        QVERIFY(!model->data(model->index(0, header - 1)).toString().isEmpty() || header == 5);
        // A width of 0 is only a starting value: the collapsed columns take a new width just as
        // the visible ones do.
        m_list->SetColumnWidth(header, 80);
        QCOMPARE(m_list->ColumnWidth(header), 80);
    }

    void views_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("report");
        QTest::addColumn<int>("iconSize");
        QTest::addColumn<int>("flow");
        QTest::newRow("large icons") << 0 << false << 32 << int(QListView::LeftToRight);
        QTest::newRow("small icons") << 1 << false << 16 << int(QListView::LeftToRight);
        QTest::newRow("list") << 2 << false << 16 << int(QListView::TopToBottom);
        // The flow of 0 is a filler: the test reads icon size and flow for the icon views only.
        QTest::newRow("report") << 3 << true << 16 << 0;
    }
    void views() {
        QFETCH(int, view);
        QFETCH(bool, report);
        QFETCH(int, iconSize);
        QFETCH(int, flow);
        fill(mixedEntries());
        m_list->SetView(view);
        QCOMPARE(m_list->View(), view);
        // The three icon modes share one widget and the report has its own, so comparing the two
        // pointers tells which of them is in use.
        QCOMPARE(m_list->CurrentView() == m_list->ReportView(), report);
        QVERIFY(m_list->CurrentView()->isVisible());
        QCOMPARE(m_list->CurrentView()->selectionMode(), QAbstractItemView::ExtendedSelection);
        if (!report) {
            QCOMPARE(m_list->IconView()->iconSize(), QSize(iconSize, iconSize));
            QCOMPARE(int(m_list->IconView()->flow()), flow);
            QVERIFY(m_list->IconView()->uniformItemSizes());
        }
        // Only 0 to 3 are views. A number outside that range must be ignored and leave the present
        // view in place.
        m_list->SetView(7);
        QCOMPARE(m_list->View(), view);
    }

    // The Date column in the locale's short form, with numbers in the C locale.
    void dateText_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("English (US)") << QLocale(QLocale::English, QLocale::UnitedStates) << "4/22/98";
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "22.04.98";
        QTest::newRow("C") << QLocale::c() << "04/22/98";
    }
    void dateText() {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // Set before the model is built and asked for its text, since the date is formatted by the
        // default locale.
        QLocale::setDefault(locale);
        ArchiveModel model;
        model.AddEntries({entry("a.txt")});
        const QString date = model.SubItemText(0, ArchiveModel::Date);
        // Put back before the comparison: a failing QCOMPARE returns from the function at once,
        // and the foreign locale would then stay in force for the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(date, text);
    }

    // In every icon view each entry is drawn inside its own cell, however long its name, and the cells
    // do not overlap.
    void cellsDoNotOverlap_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("longFirst"); // the first entry has the longest name
        // Three icon views with a short and a long leading name make six rows.
        for (int view : {0, 1, 2})
            for (bool longFirst : {false, true})
                QTest::addRow("view %d, %s first", view, longFirst ? "long" : "short") << view << longFirst;
    }
    void cellsDoNotOverlap() {
        QFETCH(int, view);
        QFETCH(bool, longFirst);
        std::vector<ArchiveModel::Entry> entries;
        const QString longName = "an-extremely-long-file-name-which-really-goes-on-and-on-well-past-any-"
                                 "column-of-the-list-%1.txt";
        // The leading "0" sorts this name before those starting with a letter, so it becomes row
        // 0. That matters because a QListView with uniform item sizes takes the size for all items
        // from the first one: a short first name must not make the cells too small, nor a long one
        // break them.
        if (longFirst)
            entries.push_back(entry("0" + longName.arg("first")));
        entries.push_back(entry("a.txt"));
        for (int i = 0; i < 40; ++i)
            entries.push_back(entry(longName.arg(i)));
        fill(std::move(entries));
        m_list->SetView(view);
        QListView *v = m_list->IconView();
        // Qt puts off item layouts until they are needed; forcing it here makes the grid size and
        // the rectangles below belong to the new entries and view.
        v->doItemsLayout();
        const QSize grid = v->gridSize();
        QVector<QRect> cells;
        for (int row = 0; row < m_list->ItemCount(); ++row) {
            const QModelIndex i = m_list->Model()->index(row, 0);
            const QRect r = v->visualRect(i);
            // Entries scrolled out of sight are left out; the checks cover what the viewport
            // shows.
            if (!r.intersects(v->viewport()->rect()))
                continue;
            QStyleOptionViewItem option;
            option.initFrom(v);
            const QSize hint = v->itemDelegate()->sizeHint(option, i);
            // An item whose hint exceeds the grid would be drawn over its neighbour even though
            // the grid cells themselves stay apart.
            QVERIFY2(hint.width() <= grid.width() && hint.height() <= grid.height(),
                     qPrintable(QString::number(row)));
            cells << r;
        }
        // Guards the loops below: with fewer than two visible cells there would be no pair to
        // compare, and the test would pass without checking anything.
        QVERIFY(cells.size() > 2);
        // Starting b at a + 1 compares each pair once and no cell with itself.
        for (int a = 0; a < cells.size(); ++a)
            for (int b = a + 1; b < cells.size(); ++b)
                QVERIFY2(!cells[a].intersects(cells[b]),
                         qPrintable(QStringLiteral("%1 and %2").arg(a).arg(b)));
    }

    // Large-icon labels: at most two lines in the cell's width, the second ending in an ellipsis when
    // the name goes on.
    void largeIconLabels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << "a.txt" << 1 << false;
        QTest::newRow("two words on two lines") << "quarterly report.pdf" << 2 << false;
        QTest::newRow("long words") << "report 2023 quarterly summary final version.pdf" << 2 << true;
        QTest::newRow("one long word") << "supercalifragilisticexpialidocious_and_more_text.doc" << 2 << true;
    }
    void largeIconLabels() {
        QFETCH(QString, name);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        const QFont font = m_list->IconView()->font();
        const QFontMetrics fm(font);
        // The width is measured from a sample text in the view's own font rather than given in
        // pixels, so the expected breaks do not hang on one font size. "quarterly report.pdf" is
        // wider than "quarterly rep" and has to break, while "quarterly" alone fits.
        const int width = fm.horizontalAdvance("quarterly rep");
        const QStringList label = IconLabelLines(name, font, width);
        QCOMPARE(label.size(), lines);
        for (const QString &line : label)
            QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(line));
        // 0x2026 is the ellipsis character; it must stand at the end of the last line exactly when
        // part of the name is missing.
        QCOMPARE(label.last().endsWith(QChar(0x2026)), cut);
        // An uncut label has to keep every character. Spaces are taken out on both sides because
        // the one at the break may be dropped: "quarterly" and "report.pdf" join to
        // "quarterlyreport.pdf". A cut label can only be checked by its first line, which must be
        // the beginning of the name.
        if (!cut)
            QCOMPARE(label.join("").remove(' '), QString(name).remove(' '));
        else
            QVERIFY(name.startsWith(label.first()));
    }

    // The views cut long names; hovering shows them whole.
    void tooltipsGiveWholeTexts() {
        const QString name = "an-extremely-long-file-name-which-really-goes-on-and-on.txt";
        fill({entry("some/deep/folder/" + name)});
        const ArchiveModel *model = m_list->Model();
        // The name's tooltip leaves the folder out; the folder has its own, with the trailing
        // slash.
        QCOMPARE(model->data(model->index(0, ArchiveModel::Name), Qt::ToolTipRole).toString(), name);
        QCOMPARE(model->data(model->index(0, ArchiveModel::Directory), Qt::ToolTipRole).toString(),
                 QString("some/deep/folder/"));
    }

    // A report cell whose text the column cuts gives the whole text when the pointer rests on it; one
    // that fits gives none. Names and folders give theirs always.
    void cutCellsGiveTooltips_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("tip"); // empty: no tooltip
        // 40236 bytes divided by 1024 is 39.3, shown as "39 KByte". That text does not fit into a
        // width of 30 but does into 200.
        QTest::newRow("size cut") << int(ArchiveModel::Size) << 30 << "39 KByte";
        QTest::newRow("size whole") << int(ArchiveModel::Size) << 200 << "";
        QTest::newRow("date cut") << int(ArchiveModel::Date) << 25 << "4/22/98";
        QTest::newRow("date whole") << int(ArchiveModel::Date) << 200 << "";
        QTest::newRow("time cut") << int(ArchiveModel::Time) << 12 << "12:30";
        QTest::newRow("name whole") << int(ArchiveModel::Name) << 200 << "report.pdf";
    }
    void cutCellsGiveTooltips() {
        QFETCH(int, column);
        QFETCH(int, width);
        QFETCH(QString, tip);
        fill({entry("report.pdf", 40236, 1998, 4, 22, 12, 30)});
        m_list->SetView(ZipListView::lvwReport);
        // The column is the model's, counted from 0, while SetColumnWidth counts from 1.
        m_list->SetColumnWidth(column + 1, width);
        QTreeView *v = m_list->ReportView();
        QWidget *port = v->viewport();
        const QPoint at = v->visualRect(m_list->Model()->index(0, column)).center();
        // The event is handed straight to the viewport, so the test need not wait for a resting
        // pointer. It carries the same point twice, in viewport and in screen coordinates.
        QHelpEvent help(QEvent::ToolTip, at, port->mapToGlobal(at));
        QApplication::sendEvent(port, &help);
        // A new event starts out accepted, so the view has to ignore it expressly to say that
        // there is no tooltip. The text is compared only when one is expected.
        QCOMPARE(help.isAccepted(), !tip.isEmpty());
        if (!tip.isEmpty())
            QCOMPARE(QToolTip::text(), tip);
    }

    // A selected large icon's label lies on its highlight: the box just around the name's ink is
    // highlighted all round (the style would put the highlight lower, leaving the white name on white).
    void selectedLargeIconLabelIsOnItsHighlight_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("one line") << "notes one.txt";
        QTest::newRow("two lines") << "quarterly report final.pdf";
        QTest::newRow("cut") << "supercalifragilisticexpialidocious_and_more_text.doc";
    }
    void selectedLargeIconLabelIsOnItsHighlight() {
        QFETCH(QString, name);
        fill({entry(name)});
        m_list->SetView(ZipListView::lvwIcon);
        QListView *v = m_list->IconView();
        v->doItemsLayout();
        const QRect cell = v->visualRect(m_list->Model()->index(0, 0));
        // The label area begins under the icon: 2 pixels above the icon, its height, then 1 more.
        // For a 32 pixel icon that is 35 pixels below the cell's top. If the delegate's layout
        // changes, this has to follow, or icon pixels would count as ink.
        const int below = cell.top() + 2 + v->iconSize().height() + 1;
        // QRect::bottom() is the last row inside the rectangle, so the height needs the + 1.
        const QRect labelArea(cell.left(), below, cell.width(), cell.bottom() - below + 1);
        // The same area is grabbed before and after selecting, so a pixel position means the same
        // spot in both pictures.
        const QImage plain = v->viewport()->grab(labelArea).toImage();
        m_list->SetSelected(0, true);
        const QImage selected = v->viewport()->grab(labelArea).toImage();

        // The corner pixel of the unselected picture stands for the background, and whatever
        // differs from it is ink. The loops unite those pixels into the smallest rectangle that
        // holds the whole label.
        const QRgb base = plain.pixel(0, 0);
        QRect ink;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != base)
                    ink |= QRect(x, y, 1, 1);
        QVERIFY(!ink.isEmpty());
        // One pixel wider than the ink on each side, clipped to the picture, so that pixel() is
        // not asked for a point outside it.
        const QRect around = ink.adjusted(-1, -1, 1, 1).intersected(selected.rect());
        // Counts the pixels on the frame around the ink that still have the unselected background
        // colour. Corners are counted twice, which does not matter as the expected count is 0.
        int unmarked = 0;
        for (int x = around.left(); x <= around.right(); ++x)
            unmarked +=
                (selected.pixel(x, around.top()) == base) + (selected.pixel(x, around.bottom()) == base);
        for (int y = around.top(); y <= around.bottom(); ++y)
            unmarked +=
                (selected.pixel(around.left(), y) == base) + (selected.pixel(around.right(), y) == base);
        QCOMPARE(unmarked, 0);
    }

    void iconsFollowTheBinding() {
        // Emptied first so that icons cached by earlier tests cannot decide what icon number 1 is.
        ClearIconCache();
        GetIconKeys("tmp.txt");
        auto e = entry("a.txt");
        e.icon = 1;
        fill({e});
        const QModelIndex i = m_list->Model()->index(0, 0);
        QVERIFY(!m_list->Model()->data(i, Qt::DecorationRole).value<QIcon>().isNull());
        m_list->BindIconLists(false);
        // With the lists unbound the model answers with no value at all, not with an empty icon.
        QVERIFY(!m_list->Model()->data(i, Qt::DecorationRole).isValid());
    }

    // --- Sorting ------------------------------------------------------------------------------------

    void sortOrder_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("name, case blind")
            << 0 << QStringList{"alpha.txt", "Bravo.txt", "Charlie.txt", "delta.txt"};
        // By the clock: 0:07, 9:05, 12:30, 23:59.
        QTest::newRow("time of day") << 3
                                     << QStringList{"Bravo.txt", "Charlie.txt", "alpha.txt", "delta.txt"};
        QTest::newRow("directory") << 4 << QStringList{"Bravo.txt", "alpha.txt", "Charlie.txt", "delta.txt"};
        // The sizes are 9, 2048, 10000000 and 12345678901. Compared as plain digits, 10000000 and
        // 12345678901 would come before 2048 and 9; the largest also exceeds 32 bits.
        QTest::newRow("size beyond ten digits")
            << 5 << QStringList{"Bravo.txt", "alpha.txt", "delta.txt", "Charlie.txt"};
        QTest::newRow("date") << 6 << QStringList{"Bravo.txt", "alpha.txt", "Charlie.txt", "delta.txt"};
        QTest::newRow("key without a column sorts by name")
            << 9 << QStringList{"alpha.txt", "Bravo.txt", "Charlie.txt", "delta.txt"};
    }
    void sortOrder() {
        QFETCH(int, key);
        QFETCH(QStringList, order);
        fill(mixedEntries());
        m_list->SetSortKey(key);
        // The list reports the key as it was set, even 9, which sorts like 0. Comparing it as well
        // as the order matters because directory and date give the same order for these four
        // entries.
        QCOMPARE(m_list->SortKey(), key);
        QCOMPARE(namesInOrder(*m_list), order);
    }

    // Sorting by time follows the time of day, not the text "h:mm" (where 12:00 comes before 1:00 and
    // 10:00 before 9:59); the day does not count.
    void timeSortsByTimeOfDay_data() {
        QTest::addColumn<QStringList>("listed"); // times in listing order, each entry named by its time
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("noon after one") << QStringList{"12:00", "1:00"} << QStringList{"1:00", "12:00"};
        QTest::newRow("ten after nine") << QStringList{"10:00", "9:59"} << QStringList{"9:59", "10:00"};
        QTest::newRow("midnight first")
            << QStringList{"23:59", "0:01", "0:00"} << QStringList{"0:00", "0:01", "23:59"};
        QTest::newRow("minutes within the hour")
            << QStringList{"7:30", "7:05", "7:00"} << QStringList{"7:00", "7:05", "7:30"};
    }
    void timeSortsByTimeOfDay() {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, sorted);
        std::vector<ArchiveModel::Entry> entries;
        int day = 1;
        for (const QString &time : listed) {
            // Split without padding: "1:00" gives hour 1 and minute 0. The whole text also serves
            // as the name, so namesInOrder returns the times.
            const QStringList hm = time.split(':');
            // The dates rise in listing order, which is never the time order.
            entries.push_back(entry(time, 1, 2024, 3, day++, hm[0].toInt(), hm[1].toInt()));
        }
        fill(std::move(entries));
        m_list->SetSortKey(ArchiveModel::Time);
        QCOMPARE(namesInOrder(*m_list), sorted);
        QStringList shown;
        for (int i = 0; i < m_list->ItemCount(); ++i)
            shown << m_list->SubItem(i, ArchiveModel::Time);
        QCOMPARE(shown, sorted); // the column still shows the text as listed
    }

    void equalTextsKeepListingOrder() {
        // The three names are equal when case is ignored, so sorting by name must leave them as
        // they were added; their folders tell them apart.
        fill({entry("x/same.txt", 1), entry("y/SAME.txt", 2), entry("z/same.txt", 3)});
        QCOMPARE(m_list->SubItem(0, ArchiveModel::Directory), QString("x/"));
        QCOMPARE(m_list->SubItem(1, ArchiveModel::Directory), QString("y/"));
        QCOMPARE(m_list->SubItem(2, ArchiveModel::Directory), QString("z/"));
    }

    void columnClick_data() {
        // Counted from 0, as the header view counts its sections, unlike the header numbers in
        // columns_data. Size and Date lead to the keys of their collapsed partners: section 1
        // gives key 5 and section 2 gives key 6.
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("key");
        QTest::newRow("Name") << 0 << 0;
        QTest::newRow("Size sorts by RSize") << 1 << 5;
        QTest::newRow("Date sorts by RDate") << 2 << 6;
        QTest::newRow("Time") << 3 << 3;
        QTest::newRow("Directory") << 4 << 4;
        QTest::newRow("widened RSize") << 5 << 5;
        QTest::newRow("widened RDate") << 6 << 6;
    }
    void columnClick() {
        QFETCH(int, header);
        QFETCH(int, key);
        fill(mixedEntries());
        m_list->SetView(ZipListView::lvwReport);
        QHeaderView *h = m_list->ReportView()->header();
        // Makes the section 60 wide so that the click 30 pixels in hits its middle, clear of the
        // edges that resize. Without it the collapsed sections would have nothing to click on.
        m_list->SetColumnWidth(header + 1, 60);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(header) + 30, 5));
        QCOMPARE(m_list->SortKey(), key);
        QCOMPARE(checkedSortEntry(), key);
        const QStringList once = namesInOrder(*m_list);
        m_list->ColumnClick(header); // again: still ascending, nothing changes
        QCOMPARE(namesInOrder(*m_list), once);
        QCOMPARE(checkedSortEntry(), key);
    }

    // The collapsed columns after Directory are widened by dragging just right of its edge, one after
    // the other; the edge itself still resizes Directory and a header click still sorts.
    void collapsedColumnsWidenByDragging() {
        fill(mixedEntries());
        m_list->SetView(ZipListView::lvwReport);
        QHeaderView *h = m_list->ReportView()->header();
        QWidget *port = h->viewport();
        const int y = h->height() / 2;
        // Presses at x, moves there in two steps and releases dx further on. The grip lies only a
        // pixel or so from an edge, so callers work out x from the current section positions for
        // each drag.
        const auto dragFrom = [&](int x, int dx) {
            QTest::mousePress(port, Qt::LeftButton, {}, QPoint(x, y));
            QTest::mouseMove(port, QPoint(x + dx / 2, y));
            QTest::mouseMove(port, QPoint(x + dx, y));
            QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(x + dx, y));
        };
        // Takes the number counted from 1: rightEdge(5) is the start of section 4 plus its size,
        // the right edge of Directory.
        const auto rightEdge = [&](int header) {
            return h->sectionViewportPosition(header - 1) + h->sectionSize(header - 1);
        };
        const int directory = m_list->ColumnWidth(5);

        // The resize pointer shows over the grip and goes again over a caption.
        QTest::mouseMove(port, QPoint(rightEdge(5) + 1, y));
        QCOMPARE(port->cursor().shape(), Qt::SplitHCursor);
        QTest::mouseMove(port, QPoint(h->sectionViewportPosition(0) + 30, y));
        // Over a caption the viewport must have no cursor of its own any more, so that the
        // inherited pointer shows.
        QVERIFY(!port->testAttribute(Qt::WA_SetCursor));

        dragFrom(rightEdge(5) + 1, 60);
        QCOMPARE(m_list->ColumnWidth(5), directory);
        // The width may miss the 60 pixels dragged by up to 5, as the press does not lie exactly
        // on the edge.
        QVERIFY(m_list->ColumnWidth(6) >= 55 && m_list->ColumnWidth(6) <= 65);
        QCOMPARE(m_list->ColumnWidth(7), 0);

        // RSize now has a width, so the next grip lies behind its right edge and widens RDate,
        // which was still 0.
        dragFrom(rightEdge(6) + 1, 40);
        QVERIFY(m_list->ColumnWidth(7) >= 35 && m_list->ColumnWidth(7) <= 45);
        QCOMPARE(m_list->SortKey(), 0); // a drag is no header click

        const int rsize = m_list->ColumnWidth(6);
        // One pixel inside the edge of RDate, which is no longer collapsed: this is an ordinary
        // resize, and about 40 plus 30 must come out above 45 while RSize keeps its width.
        dragFrom(rightEdge(7) - 1, 30);
        QVERIFY(m_list->ColumnWidth(7) > 45);
        QCOMPARE(m_list->ColumnWidth(6), rsize);

        // Time, collapsed between Date and Directory, is taken at Directory's left edge.
        dragFrom(h->sectionViewportPosition(4) + 1, 30);
        QVERIFY(m_list->ColumnWidth(4) >= 25 && m_list->ColumnWidth(4) <= 35);
        QCOMPARE(m_list->ColumnWidth(5), directory);

        // Section 5 is RSize, wide enough by now to be clicked; 10 pixels in keeps clear of its
        // left edge.
        QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(5) + 10, y));
        QCOMPARE(m_list->SortKey(), 5);
        QCOMPARE(checkedSortEntry(), 5);
    }

    void sortKeepsTheSelection() {
        fill(mixedEntries());
        // The selection must stay with the entry and not with the row number: delta.txt is in row
        // 3 by name and moves to row 2 by size, behind 9 and 2048 bytes and ahead of Charlie.
        const int delta = int(namesInOrder(*m_list).indexOf("delta.txt"));
        m_list->SetSelected(delta, true);
        m_list->SetSortKey(5);
        QCOMPARE(m_list->SelectedItems(), QVector<int>{int(namesInOrder(*m_list).indexOf("delta.txt"))});
    }

    // --- Context menu -------------------------------------------------------------------------------

    void menuCaptions() {
        frmMenu *m = frmMenu::instance();
        QStringList captions;
        for (QAction *a : m->mnulv->actions())
            captions.append(a->isSeparator() ? "-" : a->text());
        QCOMPARE(captions,
                 (QStringList{"&Large symbols", "&Small symbols", "L&ist", "&Report", "-", "Sort by &name",
                              "Sort by &time", "Sort by di&rectory", "Sort by si&ze", "Sort by &date", "-",
                              "&Test archive", "-", "Names &encoding", "-", "&Delete\tDel"}));
        // Slots are numbered by sort key. Keys 1 and 2 have no entry because the menu sorts size
        // and date by 5 and 6, so code that walks the slots has to test for null.
        QVERIFY(!m->mnuSort[1] && !m->mnuSort[2]);
    }

    void menuPopsUpOnRightAndMiddle_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("pops");
        QTest::newRow("left") << int(Qt::LeftButton) << false;
        QTest::newRow("right") << int(Qt::RightButton) << true;
        QTest::newRow("middle") << int(Qt::MiddleButton) << true;
    }
    void menuPopsUpOnRightAndMiddle() {
        QFETCH(int, button);
        QFETCH(bool, pops);
        fill(mixedEntries());
        m_list->SetView(ZipListView::lvwSmallIcon); // as a listing of more than 30 entries leaves it
        QWidget *viewport = m_list->CurrentView()->viewport();
        QTest::mouseClick(viewport, Qt::MouseButton(button), {},
                          QPoint(viewport->width() - 5, viewport->height() - 5));
        // The check is reached while the menu is still open, so it has to pop up without waiting
        // for a choice. cleanup() closes it.
        QCOMPARE(frmMenu::instance()->mnulv->isVisible(), pops);
        // The marks are brought up to date when the menu opens; the slot number is the view
        // number, and 1 is small icons.
        if (pops)
            for (int v = 0; v < 4; ++v)
                QCOMPARE(frmMenu::instance()->mnulvS[v]->isChecked(), v == 1);
    }

    void menuEntries() {
        fill(mixedEntries());
        frmMenu *m = frmMenu::instance();
        // The menu is shared and acts on the list it was last given, so this test's list has to be
        // set before an entry is triggered.
        m->SetListView(m_list);
        m->mnulvS[3]->trigger();
        QCOMPARE(m_list->View(), 3);
        QVERIFY(m->mnulvS[3]->isChecked() && !m->mnulvS[0]->isChecked());
        m->mnuSort[6]->trigger();
        QCOMPARE(m_list->SortKey(), 6);
        QCOMPARE(checkedSortEntry(), 6);
        m->mnuSort[0]->trigger();
        const QStringList byName = namesInOrder(*m_list);
        m->mnuSort[0]->trigger(); // already by name: order and single mark unchanged
        QCOMPARE(namesInOrder(*m_list), byName);
        QCOMPARE(checkedSortEntry(), 0);
    }

    // --- Status line --------------------------------------------------------------------------------

    void statusTexts() {
        std::vector<ArchiveModel::Entry> twelve;
        // Zero-padded to two digits, f00 to f10, so that sorting by name keeps the counting order;
        // "z.txt" comes after them in row 11.
        for (int i = 0; i < 11; ++i)
            twelve.push_back(entry(QString("f%1.txt").arg(i, 2, 10, QChar('0')), 5));
        twelve.push_back(entry("docs/z.txt", 1024));
        fill(std::move(twelve));
        m_list->SetView(ZipListView::lvwReport);
        QWidget *viewport = m_list->CurrentView()->viewport();
        const int z = m_list->ItemCount() - 1;

        QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(z));
        // The folder is put before the name, and 1024 bytes read as 1 KByte.
        QCOMPARE(m_status->text(), QString("docs/z.txt, 1 KByte uncompressed."));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(0));
        QCOMPARE(m_status->text(), QString("f00.txt, 5 Byte uncompressed."));
        // Row 0 is still selected from the plain click, so the two control-clicks bring the count
        // to 3.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centreOf(1));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centreOf(2));
        QCOMPARE(m_status->text(), QString(" 3 files selected"));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centreOf(3));
        QCOMPARE(m_status->text(), QString(" 4 files selected"));
        // Control-click deselects; the line names the one entry still selected.
        m_list->SetSelected(2, false);
        m_list->SetSelected(3, false);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centreOf(1));
        QCOMPARE(m_list->SelectedCount(), 1);
        QCOMPARE(m_status->text(), QString("f00.txt, 5 Byte uncompressed."));
        // A click on empty space clears the selection and shows the total.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, viewport->height() - 3));
        // Twelve rows end well above the bottom of the viewport, so 3 pixels from its lower edge
        // there is no entry to hit.
        QCOMPARE(m_list->SelectedCount(), 0);
        QCOMPARE(m_status->text(), QString(" 12 files"));
        m_list->RemoveAllItems();
        // Removing the entries leaves the line as it was, see refillKeepsTheLine, so Click() is
        // called to bring it up to date.
        m_list->Click();
        QCOMPARE(m_status->text(), QString(" 0 files"));
    }

    // Whatever changes the selection, the line describes it.
    void statusFollowsTheSelection_data() {
        QTest::addColumn<int>("view");
        QTest::newRow("large icons") << int(ZipListView::lvwIcon);
        QTest::newRow("small icons") << int(ZipListView::lvwSmallIcon);
        QTest::newRow("list") << int(ZipListView::lvwList);
        QTest::newRow("report") << int(ZipListView::lvwReport);
    }
    void statusFollowsTheSelection() {
        QFETCH(int, view);
        // By name the rows are alpha, beta, delta, gamma: gamma is row 3, which End and the typed
        // "g" rely on.
        fill(
            {entry("alpha.txt", 5), entry("beta.txt", 5), entry("docs/gamma.txt", 2048), entry("delta.txt")});
        m_list->SetView(view);
        QAbstractItemView *v = m_list->CurrentView();
        v->setFocus();
        v->doItemsLayout(); // the keys move through the laid-out items
        // Builds the expected line for a single selected entry from the list's own columns;
        // Directory is empty for an entry without a folder.
        const auto line = [&](int row) {
            return m_list->SubItem(row, ArchiveModel::Directory) + m_list->SubItem(row, ArchiveModel::Name) +
                   ", " + m_list->SubItem(row, ArchiveModel::Size) + " uncompressed.";
        };
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, centreOf(1));
        QCOMPARE(m_status->text(), line(1));
        QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m_status->text(), QString(" 4 files selected"));
        QTest::keyClick(v, Qt::Key_End);
        QCOMPARE(m_status->text(), line(3));
        QTest::keyClick(v, Qt::Key_Home);
        QCOMPARE(m_status->text(), line(0));
        // The key has to lead to a neighbouring entry: the list and the report run downwards, the
        // two icon views from left to right. Shift keeps row 0 and adds the next one.
        QTest::keyClick(
            v, view == ZipListView::lvwList || view == ZipListView::lvwReport ? Qt::Key_Down : Qt::Key_Right,
            Qt::ShiftModifier);
        QCOMPARE(m_status->text(), QString(" 2 files selected"));
        QTest::keyClicks(v, "g"); // type-ahead finds gamma
        QCOMPARE(m_status->text(), QString("docs/gamma.txt, 2 KByte uncompressed."));
        QTest::mouseClick(v->viewport(), Qt::RightButton, {}, centreOf(1));
        // The right click selects row 1 and opens the menu, which is closed again at once so that
        // it does not stay over the list.
        frmMenu::instance()->mnulv->hide();
        QCOMPARE(m_status->text(), line(1));
        m_list->SetSelected(2, true);
        QCOMPARE(m_status->text(), QString(" 2 files selected"));
        // Cleared on the view itself, past the list's own methods, and the line must still go back
        // to the total.
        v->clearSelection();
        QCOMPARE(m_status->text(), QString(" 4 files"));
    }

    // A new listing empties the list without touching the line, which then shows its progress text.
    void refillKeepsTheLine() {
        fill(mixedEntries());
        // With an entry selected, emptying the list also drops a selection; that change must not
        // write a total over the progress text.
        m_list->SetSelected(1, true);
        m_status->setText(" 100% complete...");
        fill(mixedEntries());
        QCOMPARE(m_status->text(), QString(" 100% complete..."));
        m_list->RemoveAllItems();
        QCOMPARE(m_status->text(), QString(" 100% complete..."));
    }

    // --- Autoselect ---------------------------------------------------------------------------------

    void styleBitsKeepOthers() {
        // 0x20 and 0x1 stand for styles set by others. Adding 8 and 64 gives 32 + 1 + 8 + 64 =
        // 105, and taking them away again must leave 33.
        m_list->SetExtendedStyle(0x20 | 0x1);
        SetListviewStyle(m_list, 8, true);
        SetListviewStyle(m_list, 64, true);
        QCOMPARE(m_list->ExtendedStyle(), uint32_t(0x20 | 0x1 | 8 | 64));
        SetListviewStyle(m_list, 8, false);
        SetListviewStyle(m_list, 64, false);
        QCOMPARE(m_list->ExtendedStyle(), uint32_t(0x20 | 0x1));
    }

    void oneClickActivates_data() {
        QTest::addColumn<bool>("oneClick");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void oneClickActivates() {
        QFETCH(bool, oneClick);
        fill(mixedEntries());
        m_list->SetView(ZipListView::lvwReport);
        SetListviewStyle(m_list, 64, oneClick);
        QSignalSpy activated(m_list, &ZipListView::entryDoubleClicked);
        QTest::mouseClick(m_list->CurrentView()->viewport(), Qt::LeftButton, {}, centreOf(2));
        // Style 64 makes a single click activate; without it the click only selects.
        QCOMPARE(activated.count(), oneClick ? 1 : 0);
        if (oneClick) {
            QCOMPARE(activated.at(0).at(0).toInt(), 2);
            // A double click activates once, by its first click, not again by its second release.
            QWidget *viewport = m_list->CurrentView()->viewport();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(1));
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, centreOf(1));
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, centreOf(1));
            QCOMPARE(activated.count(), 2);
            QCOMPARE(activated.at(1).at(0).toInt(), 1);
        }
        if (!oneClick) {
            // A double click is a click followed by the double-click event at the same place.
            QWidget *viewport = m_list->CurrentView()->viewport();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf(1));
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, centreOf(1));
            // The single click on row 2 counted nothing, so this one activation comes from the
            // double click alone.
            QCOMPARE(activated.count(), 1);
            QCOMPARE(activated.at(0).at(0).toInt(), 1);
        }
    }

    // Enter opens the entry the keys' cursor is on when it is selected, else the first selected one,
    // in every view; with nothing selected it opens nothing.
    void enterOpensSelected_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("opened"); // -1: none
        QTest::newRow("report, cursor on the selected") << 3 << QList<int>{2} << 2 << 2;
        QTest::newRow("large icons, cursor on the selected") << 0 << QList<int>{1} << 1 << 1;
        QTest::newRow("list, cursor on one of two") << 2 << QList<int>{0, 2} << 2 << 2;
        // The cursor is on row 0, which is not selected, so the first selected row, 1, is opened.
        QTest::newRow("report, cursor elsewhere") << 3 << QList<int>{1, 2} << 0 << 1;
        QTest::newRow("nothing selected") << 3 << QList<int>{} << 1 << -1;
    }
    void enterOpensSelected() {
        QFETCH(int, view);
        QFETCH(QList<int>, selected);
        QFETCH(int, current);
        QFETCH(int, opened);
        fill(mixedEntries());
        m_list->SetView(view);
        QAbstractItemView *v = m_list->CurrentView();
        // NoUpdate moves the cursor without selecting its row, so cursor and selection can be set
        // apart from each other.
        v->selectionModel()->setCurrentIndex(v->model()->index(current, 0), QItemSelectionModel::NoUpdate);
        for (int row : selected)
            m_list->SetSelected(row, true);
        // Made after the rows are selected, so that it records what Enter does and nothing from
        // the setup.
        QSignalSpy activated(m_list, &ZipListView::entryDoubleClicked);
        QTest::keyClick(v, Qt::Key_Return);
        QCOMPARE(activated.count(), opened < 0 ? 0 : 1);
        if (opened >= 0)
            QCOMPARE(activated.at(0).at(0).toInt(), opened);
    }

    void restingPointerSelects_data() {
        QTest::addColumn<bool>("track");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void restingPointerSelects() {
        QFETCH(bool, track);
        fill(mixedEntries());
        m_list->SetView(ZipListView::lvwReport);
        SetListviewStyle(m_list, 8, track);
        QSignalSpy moved(m_list, &ZipListView::mouseMoved);
        QWidget *viewport = m_list->CurrentView()->viewport();
        // The event sent below carries a position of its own but does not move the real pointer,
        // so the pointer is placed on the row too.
        QCursor::setPos(viewport->mapToGlobal(centreOf(2)));
        QMouseEvent move(QEvent::MouseMove, centreOf(2), viewport->mapToGlobal(centreOf(2)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        // At least one rather than exactly one, since moving the real pointer can bring a move
        // event of its own.
        QVERIFY(moved.count() >= 1);
        // The rest is timed by a timer of the list's own: without track selection none may be running,
        // so nothing can be selected later, however long the pointer rests.
        const auto restTimerRunning = [this] {
            // Direct children only: the views inside the list may run timers of their own, which
            // say nothing about resting.
            const auto timers = m_list->findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
            return std::any_of(timers.begin(), timers.end(), [](QTimer *t) { return t->isActive(); });
        };
        QCOMPARE(restTimerRunning(), track);
        if (track) {
            // The selection comes only when the timer has run out, so the condition is tried again
            // until it holds or the waiting time is over.
            QTRY_VERIFY(m_list->IsSelected(2));
            QCOMPARE(m_list->SelectedCount(), 1);
        } else {
            QCOMPARE(m_list->SelectedCount(), 0);
        }
    }
};

// The test class is declared in this source file and not in a header, so its moc output has to be
// included here, after the class.
KZ_TEST_MAIN(tst_listview)
#include "tst_listview.moc"
