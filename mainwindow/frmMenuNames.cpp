// The list menu's "Names encoding": how the names of an archive that carry no UTF-8 flag are read.
#include "mainwindow/frmMenu.h"

#include <QActionGroup>
#include <QMenu>

namespace {

struct Offered {
    const char *encoding;
    const char *caption;
};

// The code pages archives from other systems come with. The East Asian ones are the Windows code
// pages: SHIFT_JIS and EUC-KR reject or remap bytes such archives hold.
const Offered kOffered[] = {
    {"", "&Automatic"},
    {"UTF-8", "&UTF-8"},
    {"CP437", "CP437"},
    {"CP850", "CP850"},
    {"CP852", "CP852"},
    {"CP866", "CP866"},
    {"CP1250", "CP1250"},
    {"CP1251", "CP1251"},
    {"CP1252", "CP1252"},
    {"CP1253", "CP1253"},
    {"CP932", "CP932 (Japanese)"},
    {"CP936", "CP936 (GBK)"},
    {"CP950", "CP950 (Big5)"},
    {"CP949", "CP949 (Korean)"},
};

} // namespace

void frmMenu::addNamesEncodingMenu() {
    mnulv->addSeparator();
    mnuNames = mnulv->addMenu(QStringLiteral("Names &encoding"));
    namesGroup = new QActionGroup(mnuNames);
    for (const Offered &offered : kOffered) {
        QAction *action = mnuNames->addAction(QString::fromLatin1(offered.caption));
        action->setCheckable(true);
        action->setData(QString::fromLatin1(offered.encoding));
        namesGroup->addAction(action);
        if (!*offered.encoding)
            mnuNames->addSeparator();
        connect(action, &QAction::triggered, this,
                [this, action] { emit namesEncodingChosen(action->data().toString()); });
    }
    CheckNamesEncoding(QString());
}

void frmMenu::CheckNamesEncoding(const QString &encoding) {
    const QList<QAction *> actions = namesGroup->actions();
    QAction *mark = actions.front();
    for (QAction *action : actions) {
        if (action->data().toString() == encoding)
            mark = action;
    }
    mark->setChecked(true);
}
