// frmMenu: the hidden form that carries the list view's context menu mnulv for the whole run.
#pragma once

#include <QObject>

class QAction;
class QMenu;

class frmMenu : public QObject {
    Q_OBJECT
public:
    // The one menu form, created on first use.
    static frmMenu *instance();

    QMenu *mnulv = nullptr;
    QAction *mnulvS[4] = {};  // views 0 to 3
    QAction *mnuSort[7] = {}; // sort keys 0, 3, 4, 5, 6; slots 1 and 2 stay null

    // Moves the sort check mark to key k (no entry is checked for a key without one).
    void CheckSortEntry(int k);

private:
    frmMenu();
};
