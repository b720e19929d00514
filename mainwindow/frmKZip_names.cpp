// The list menu's "Names encoding" for the open archive: the choice is the session's, and the archive
// is listed again at once, read the new way.
#include "mainwindow/frmKZip.h"

#include "mainwindow/frmMenu.h"
#include "session/ArchiveSession.h"

#include <QMenu>

void frmKZip::connectNamesEncoding() {
    frmMenu *menu = frmMenu::instance();
    // Only the window that opened the menu relists.
    connect(menu, &frmMenu::namesEncodingChosen, this, [this](const QString &encoding) {
        if (frmMenu::instance()->ListView() == lvZip)
            chooseNamesEncoding(encoding);
    });
    connect(menu->mnuNames, &QMenu::aboutToShow, this, [this] {
        if (frmMenu::instance()->ListView() == lvZip)
            frmMenu::instance()->CheckNamesEncoding(session.NameEncoding());
    });
}

void frmKZip::chooseNamesEncoding(const QString &encoding) {
    if (session.Path().isEmpty())
        return;
    session.SetNameEncoding(encoding);
    ViewZip(session.Path());
}
