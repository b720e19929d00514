/*
 * Builds the single list context menu and turns its clicks into calls on whichever list was last
 * set. View and sort clicks move the check mark, then act on that list directly. The test entry
 * only emits a signal, so a window must compare ListView() with its own list before acting.
 */
#include "mainwindow/frmMenu.h"

#include "mainwindow/ZipListView.h"

#include <QAction>
#include <QMenu>

frmMenu *frmMenu::instance() {
    static frmMenu *menu = new frmMenu;
    return menu;
}

frmMenu::frmMenu() {
    mnulv = new QMenu;
    const char *views[4] = {"&Large symbols", "&Small symbols", "L&ist", "&Report"};
    for (int i = 0; i < 4; ++i) {
        mnulvS[i] = mnulv->addAction(views[i]);
        mnulvS[i]->setCheckable(true);
        connect(mnulvS[i], &QAction::triggered, this, [this, i] { mnulvS_Click(i); });
    }
    mnuTrenn1 = mnulv->addSeparator();
    const std::pair<int, const char *> sorts[] = {{0, "Sort by &name"},
                                                  {3, "Sort by &time"},
                                                  {4, "Sort by di&rectory"},
                                                  {5, "Sort by si&ze"},
                                                  {6, "Sort by &date"}};
    for (const auto &[k, caption] : sorts) {
        mnuSort[k] = mnulv->addAction(caption);
        mnuSort[k]->setCheckable(true);
        // A structured binding can't be captured portably by name, so its value is copied into
        // key.
        connect(mnuSort[k], &QAction::triggered, this, [this, key = k] { mnuSort_Click(key); });
    }
    // These calls append to mnulv, so their order is the order on screen.
    addTestItem();
    addNamesEncodingMenu();
    addDeleteEntry();
}

void frmMenu::addTestItem() {
    mnuTrennTest = mnulv->addSeparator();
    mnuTest = mnulv->addAction(QStringLiteral("&Test archive"));
    connect(mnuTest, &QAction::triggered, this, &frmMenu::testRequested);
}

void frmMenu::addDeleteEntry() {
    mnuTrenn2 = mnulv->addSeparator();
    mnuDelete = mnulv->addAction(QStringLiteral("&Delete\tDel"));
    // Checked at each opening, since the selection may have changed; m_list turns null once its
    // list is destroyed.
    connect(mnulv, &QMenu::aboutToShow, this,
            [this] { mnuDelete->setEnabled(m_list && m_list->SelectedCount() > 0); });
}

void frmMenu::CheckSortEntry(int k) {
    for (int i = 0; i < 7; ++i)
        if (mnuSort[i])
            mnuSort[i]->setChecked(i == k);
}

void frmMenu::CheckViewEntry(int v) {
    for (int i = 0; i < 4; ++i)
        mnulvS[i]->setChecked(i == v);
}

void frmMenu::SetListView(ZipListView *list) {
    m_list = list;
}
ZipListView *frmMenu::ListView() const {
    return m_list;
}

void frmMenu::mnulvS_Click(int index) {
    // Clicking a checked entry unchecks it, so the mark is set again; setChecked doesn't emit
    // triggered, so this handler isn't re-entered.
    CheckViewEntry(index);
    if (m_list)
        m_list->SetView(index);
}

void frmMenu::mnuSort_Click(int index) {
    CheckSortEntry(index);
    if (m_list)
        m_list->SetSortKey(index);
}
