// frmMenu: the hidden form that carries the list view's context menu mnulv for the whole run.
#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QActionGroup;
class QMenu;
class ZipListView;

class frmMenu : public QObject {
    Q_OBJECT
public:
    // The one menu form, created on first use.
    static frmMenu *instance();

    QMenu *mnulv = nullptr;
    QAction *mnulvS[4] = {}; // views 0 to 3
    QAction *mnuTrenn1 = nullptr;
    QAction *mnuSort[7] = {}; // sort keys 0, 3, 4, 5, 6; slots 1 and 2 stay null
    QAction *mnuTrennTest = nullptr;
    QAction *mnuTest = nullptr; // "Test archive"
    QAction *mnuTrenn2 = nullptr;
    QAction *mnuDelete = nullptr; // the main window whose list popped the menu up runs it

    // Moves the sort check mark to key k (no entry is checked for a key without one).
    void CheckSortEntry(int k);
    // Puts the view check mark on view v alone.
    void CheckViewEntry(int v);

    // The list the menu entries act on (the main window's lvZip).
    void SetListView(ZipListView *list);
    ZipListView *ListView() const;

    // The Click handlers of the two menu arrays.
    void mnulvS_Click(int index);
    void mnuSort_Click(int index);

    // "Names encoding": one checkable entry per encoding, its data the encoding as the engines take it
    // ("" for Automatic).
    QMenu *mnuNames = nullptr;
    // Puts the check mark on the entry of that encoding (Automatic for one not offered).
    void CheckNamesEncoding(const QString &encoding);

signals:
    // "Test archive" was chosen; the main window runs its Test command.
    void testRequested();
    // The user picked an entry of "Names encoding".
    void namesEncodingChosen(const QString &encoding);

private:
    frmMenu();
    void addTestItem();
    void addNamesEncodingMenu();
    QActionGroup *namesGroup = nullptr;
    void addDeleteEntry();
    QPointer<ZipListView> m_list;
};
