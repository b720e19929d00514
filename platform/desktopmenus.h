// The file managers' context-menu entries that Link writes beside the .zip association: "Extract here"
// on ZIP files and "Compress to .zip" on files and folders, each in the form and the user folder its file
// manager reads (KDE's service menus, Nemo's actions, GNOME Files' scripts, Thunar's custom actions).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace desktopmenus {

// One file to be written whole.
struct MenuFile {
    QString path;
    QByteArray content;
    bool executable = false;
};

// Every file Link writes for the menus, Thunar's list already merged; a refusal (for the user) when one
// of them is in the way, and then no files.
struct Plan {
    QList<MenuFile> files;
    QString refusal;
};

// A line of every menu file we write, by which --unlink tells ours from a file of the user's.
QByteArray Marker();

// The files for a program started by this path, and where they go below XDG_DATA_HOME/XDG_CONFIG_HOME.
Plan PlanFor(const QString &programPath);

// Writes each file atomically; true when all were written.
bool Write(const Plan &plan);

// The single files, as PlanFor writes them.
QByteArray KdeServiceMenu(const QString &programPath, bool extract);
QByteArray NemoAction(const QString &programPath, bool extract);
QByteArray NautilusScript(const QString &programPath, bool extract);

// Thunar's list of custom actions with ours put in (replacing ours of an earlier Link) or, with an empty
// program path, taken out; every other action is kept. Nothing when the text is no such list.
std::optional<QByteArray> ThunarActions(const QByteArray &ucaXml, const QString &programPath);

// Where the menu files and Thunar's list are.
QStringList MenuPaths();
QString ThunarActionsPath();

// Takes out what Link wrote for the menus and the association itself; the failures, each naming its
// file. Files at our places that do not carry the marker are someone else's and stay.
QStringList Unlink();

// `kazmo-zip --unlink`: Unlink() with its failures on stderr; exit status 0 when all is gone, else 1.
int UnlinkCommand(int argc, char **argv);

} // namespace desktopmenus
