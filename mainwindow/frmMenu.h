// frmMenu: the hidden form that carries the list view's context menu mnulv for the whole run.
#pragma once

#include <QObject>
#include <QPointer>

class QAction;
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

private:
    frmMenu();
    void addDeleteEntry();
    QPointer<ZipListView> m_list;
};
