// Placeholder until the context menu lands.
#include "mainwindow/frmMenu.h"

frmMenu *frmMenu::instance() {
    static frmMenu *menu = new frmMenu;
    return menu;
}

frmMenu::frmMenu() {}

void frmMenu::CheckSortEntry(int) {}
