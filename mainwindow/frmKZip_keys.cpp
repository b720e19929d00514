// The keys of the main window's commands. Each runs the very command of its button or menu entry, so
// the sounds and the checks come with it; the archive's commands only while their buttons are shown,
// as a key must not reach what the mouse cannot.
#include "mainwindow/frmKZip.h"

#include "mainwindow/ZipListView.h"
#include "mainwindow/frmMenu.h"
#include "skin/SkinWidgets.h"

#include <QAbstractItemView>
#include <QAction>
#include <QShortcut>

void frmKZip::installCommandKeys() {
    const auto key = [this](QKeySequence sequence, auto command) {
        auto *shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        // A held key runs the command once, as a held button does.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, command);
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OpenCommand(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { NewCommand(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { End(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
        if (!pbExtract->isHidden())
            ExtractCommand();
    });
    key(QKeySequence(Qt::Key_Insert), [this] {
        if (!pbAdd->isHidden())
            AddCommand();
    });
    key(QKeySequence(Qt::Key_Delete), [this] {
        if (!lvZip->isHidden())
            DeleteCommand();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_A), [this] {
        if (!lvZip->isHidden())
            lvZip->CurrentView()->selectAll();
    });
}

void frmKZip::connectEntryMenu() {
    frmMenu *menu = frmMenu::instance();
    // One menu serves every window; only the one whose list popped it up acts.
    connect(menu->mnuDelete, &QAction::triggered, this, [this, menu] {
        if (menu->ListView() == lvZip)
            DeleteCommand();
    });
}
