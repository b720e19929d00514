#include "platform/desktopmenus.h"

#include "platform/association.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>
#include <sys/stat.h>

namespace desktopmenus {

namespace {

// What each menu entry does. "Extract here" goes on ZIP archives only, "Compress to .zip" on any files
// and folders.
struct Action {
    const char *id;     // in our file names and Thunar's unique-id
    const char *name;   // the menu's label
    const char *option; // the batch mode it starts
    const char *comment;
};
constexpr Action kExtract{"extract-here", "Extract here", "--extract-here",
                          "Extract the ZIP archives here with KAZMO-Zip"};
constexpr Action kCompress{"compress", "Compress to .zip", "--compress",
                           "Put the files and folders into a new ZIP archive with KAZMO-Zip"};

const Action &actionFor(bool extract) {
    return extract ? kExtract : kCompress;
}

// Thunar names each action by an id of its own making (a time and a count); ours carry our prefix.
const QString kThunarIdPrefix = QStringLiteral("kazmo-zip-");

QString dataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString nautilusFolder() {
    return dataHome() + QStringLiteral("/nautilus/scripts/KAZMO-Zip");
}

QString kdePath(bool extract) {
    return dataHome() + QStringLiteral("/kio/servicemenus/kazmo-zip-%1.desktop").arg(actionFor(extract).id);
}
QString nemoPath(bool extract) {
    return dataHome() + QStringLiteral("/nemo/actions/kazmo-zip-%1.nemo_action").arg(actionFor(extract).id);
}
QString nautilusPath(bool extract) {
    return nautilusFolder() + u'/' + QString::fromUtf8(actionFor(extract).name);
}

// The Exec value of a key file: the program quoted by the desktop entry format's rules, then the option
// and the selected files.
QString execLine(const QString &programPath, const Action &action) {
    return association::KeyFileString(association::ExecArgument(programPath)) + u' ' +
           QString::fromUtf8(action.option) + QStringLiteral(" %F");
}

// A word for sh: in single quotes, inside which only the quote itself needs a way out.
QString shellWord(const QString &word) {
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

bool carriesMarker(const QByteArray &content) {
    return content.split('\n').contains(Marker());
}

// Writes one of our actions into Thunar's list, in the layout Thunar itself gives the file.
void writeThunarAction(QXmlStreamWriter &w, const QString &programPath, const Action &action) {
    const bool extract = &action == &kExtract;
    w.writeCharacters(QStringLiteral("\n"));
    w.writeStartElement(QStringLiteral("action"));
    const auto text = [&w](const QString &name, const QString &value) {
        w.writeCharacters(QStringLiteral("\n\t"));
        w.writeTextElement(name, value);
    };
    text(QStringLiteral("icon"), QStringLiteral("kazmo-zip"));
    text(QStringLiteral("name"), QString::fromUtf8(action.name));
    text(QStringLiteral("unique-id"), kThunarIdPrefix + QString::fromUtf8(action.id));
    // Thunar puts each file of %F in quoted, takes "%%" for a percent sign and runs the line with sh -c;
    // the desktop entry format's double quotes, with their four escapes, mean the same to sh.
    text(QStringLiteral("command"), association::ExecArgument(programPath) + u' ' +
                                        QString::fromUtf8(action.option) + QStringLiteral(" %F"));
    text(QStringLiteral("description"), QString::fromUtf8(action.comment));
    text(QStringLiteral("patterns"), extract ? QStringLiteral("*.zip;*.ZIP;*.Zip") : QStringLiteral("*"));
    const QStringList kinds =
        extract ? QStringList{"other-files"} : QStringList{"directories", "audio-files", "image-files",
                                                           "other-files", "text-files",  "video-files"};
    for (const QString &kind : kinds) {
        w.writeCharacters(QStringLiteral("\n\t"));
        w.writeEmptyElement(kind);
    }
    w.writeCharacters(QStringLiteral("\n"));
    w.writeEndElement();
}

// For each <action> of the list in turn, whether it is one of ours; nothing when the text is no
// well-formed list of actions.
std::optional<QList<bool>> oursInList(const QByteArray &xml) {
    QXmlStreamReader r(xml);
    QList<bool> ours;
    int depth = 0;
    bool inAction = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == 1 && r.name() != u"actions")
                return std::nullopt;
            if (depth == 2) {
                inAction = r.name() == u"action";
                if (inAction)
                    ours << false;
            }
            if (depth == 3 && inAction && r.name() == u"unique-id") {
                if (r.readElementText().trimmed().startsWith(kThunarIdPrefix))
                    ours.last() = true;
                --depth;
            }
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    if (r.hasError())
        return std::nullopt;
    return ours;
}

// Copies the list token by token, leaving out the actions marked ours and putting the given ones at its
// end. Blanks between the actions are laid out anew, one line break before each.
QByteArray rewriteList(const QByteArray &xml, const QList<bool> &ours, const QString &programPath) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    QXmlStreamReader r(xml);
    int depth = 0;
    qsizetype action = -1;
    bool skipping = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.hasError())
            break;
        // The writer drops what stood between the declaration and the list.
        if (r.isStartElement() && depth == 0 && !out.isEmpty() && !out.endsWith('\n'))
            w.writeCharacters(QStringLiteral("\n"));
        if (r.isStartElement() && ++depth == 2) {
            skipping = r.name() == u"action" && ours.value(++action);
            if (!skipping)
                w.writeCharacters(QStringLiteral("\n"));
        }
        if (r.isEndElement() && depth-- == 1) {
            if (!programPath.isEmpty())
                for (const Action *a : {&kExtract, &kCompress})
                    writeThunarAction(w, programPath, *a);
            w.writeCharacters(QStringLiteral("\n"));
        }
        const bool blankBetweenActions = depth == 1 && r.isWhitespace();
        if (!skipping && !blankBetweenActions)
            w.writeCurrentToken(r);
        if (r.isEndElement() && depth == 1)
            skipping = false;
    }
    if (!out.endsWith('\n'))
        out += '\n';
    return out;
}

// Takes out a menu file that carries our marker; anything else at its place is the user's.
void removeOurs(const QString &path, QStringList &failures) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const association::FileRead read = association::ReadWithoutWaiting(path);
    if (!read.readable || !carriesMarker(read.content))
        return;
    QFile file(path);
    if (!file.remove())
        failures << path + QStringLiteral(": ") + file.errorString();
}

void removeOurThunarActions(QStringList &failures) {
    const QString path = ThunarActionsPath();
    const association::FileRead read = association::ReadWithoutWaiting(path);
    if (!read.refusal.isEmpty() || !read.readable) {
        failures << path + QStringLiteral(": could not be read; it was left as it is");
        return;
    }
    if (read.content.trimmed().isEmpty())
        return;
    const std::optional<QList<bool>> ours = oursInList(read.content);
    if (!ours) {
        failures << path + QStringLiteral(": is no list of Thunar's actions this program can read; it "
                                          "was left as it is");
        return;
    }
    // Thunar falls back to its stock actions when the user has no list, which a user who took them out
    // would not want back: the list stays, without ours.
    if (ours->contains(true) && !association::WriteAtomically(path, rewriteList(read.content, *ours, {})))
        failures << path + QStringLiteral(": could not be written");
}

} // namespace

QByteArray Marker() {
    return "# Made by KAZMO-Zip's \"Link KAZMO-Zip with *.zip-Files\"; kazmo-zip --unlink removes it.";
}

QByteArray KdeServiceMenu(const QString &programPath, bool extract) {
    const Action &action = actionFor(extract);
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Service\n"
                       "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                       "MimeType=%1\n"
                       "Actions=%2;\n"
                       "X-KDE-Priority=TopLevel\n"
                       "\n"
                       "[Desktop Action %2]\n"
                       "Name=%3\n"
                       "Icon=kazmo-zip\n"
                       "Exec=%4\n")
            .arg(extract ? QStringLiteral("application/zip;") : QStringLiteral("all/all;"),
                 QString::fromUtf8(action.id), QString::fromUtf8(action.name), execLine(programPath, action));
    return Marker() + '\n' + text.toUtf8();
}

QByteArray NemoAction(const QString &programPath, bool extract) {
    const Action &action = actionFor(extract);
    const QString text =
        QStringLiteral("[Nemo Action]\n"
                       "Name=%1\n"
                       "Comment=%2\n"
                       "Exec=%3\n"
                       "Icon-Name=kazmo-zip\n"
                       "Selection=notnone\n"
                       "%4\n")
            .arg(QString::fromUtf8(action.name), QString::fromUtf8(action.comment),
                 execLine(programPath, action),
                 extract ? QStringLiteral("Mimetypes=application/zip;") : QStringLiteral("Extensions=any;"));
    return Marker() + '\n' + text.toUtf8();
}

QByteArray NautilusScript(const QString &programPath, bool extract) {
    // GNOME Files starts a script in the folder shown, with the selected names (relative to it, exact to
    // the byte) as its arguments; its list of paths in the environment has one a line, so a name with a
    // line break cannot be told apart there. The list is read only where the arguments name no files
    // (a search passes URIs), a line at a time and never split at blanks. A relative name gets "./"
    // so that one beginning with "-" is never taken for an option.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "%1\n"
                                          "program=%2\n"
                                          "for name in \"$@\"; do\n"
                                          "    [ -e \"$name\" ] || [ -L \"$name\" ] || { set --; break; }\n"
                                          "done\n"
                                          "if [ $# -eq 0 ]; then\n"
                                          "    while IFS= read -r name; do\n"
                                          "        [ -n \"$name\" ] && set -- \"$@\" \"$name\"\n"
                                          "    done <<EOF\n"
                                          "$NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\n"
                                          "EOF\n"
                                          "fi\n"
                                          "[ $# -gt 0 ] || exit 0\n"
                                          "for name in \"$@\"; do\n"
                                          "    case $name in /*) ;; *) name=./$name ;; esac\n"
                                          "    set -- \"$@\" \"$name\"\n"
                                          "    shift\n"
                                          "done\n"
                                          "exec \"$program\" %3 \"$@\"\n")
                               .arg(QString::fromUtf8(Marker()), shellWord(programPath),
                                    QString::fromUtf8(actionFor(extract).option));
    return script.toUtf8();
}

std::optional<QByteArray> ThunarActions(const QByteArray &ucaXml, const QString &programPath) {
    const QByteArray xml =
        ucaXml.trimmed().isEmpty()
            ? QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n")
            : ucaXml;
    const std::optional<QList<bool>> ours = oursInList(xml);
    if (!ours)
        return std::nullopt;
    return rewriteList(xml, *ours, programPath);
}

QStringList MenuPaths() {
    QStringList paths;
    for (const bool extract : {true, false})
        paths << kdePath(extract) << nemoPath(extract) << nautilusPath(extract);
    return paths;
}

QString ThunarActionsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Thunar/uca.xml");
}

Plan PlanFor(const QString &programPath) {
    Plan plan;
    const QStringList paths = MenuPaths() << ThunarActionsPath();
    for (const QString &path : paths)
        if (plan.refusal.isEmpty())
            plan.refusal = association::RefusalOfTarget(path);
    const association::FileRead thunar = plan.refusal.isEmpty()
                                             ? association::ReadWithoutWaiting(ThunarActionsPath())
                                             : association::FileRead{};
    const std::optional<QByteArray> actions =
        thunar.readable ? ThunarActions(thunar.content, programPath) : std::nullopt;
    if (plan.refusal.isEmpty())
        plan.refusal = thunar.refusal;
    if (plan.refusal.isEmpty() && !actions)
        plan.refusal = association::Refusal(
            ThunarActionsPath(), thunar.readable
                                     ? QStringLiteral("is no list of Thunar's actions this program "
                                                      "can read; it was left as it is.")
                                     : QStringLiteral("could not be read; it was left as it is."));
    if (!plan.refusal.isEmpty())
        return plan;

    for (const bool extract : {true, false}) {
        plan.files << MenuFile{kdePath(extract), KdeServiceMenu(programPath, extract), true}
                   << MenuFile{nemoPath(extract), NemoAction(programPath, extract), false}
                   << MenuFile{nautilusPath(extract), NautilusScript(programPath, extract), true};
    }
    plan.files << MenuFile{ThunarActionsPath(), *actions, false};
    return plan;
}

bool Write(const Plan &plan) {
    constexpr QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther;
    bool written = true;
    for (const MenuFile &file : plan.files)
        written = QDir().mkpath(QFileInfo(file.path).path()) &&
                  association::WriteAtomically(file.path, file.content,
                                               file.executable ? executable : QFile::Permissions()) &&
                  written;
    return written;
}

QStringList Unlink() {
    QStringList failures;
    for (const QString &path : MenuPaths())
        removeOurs(path, failures);
    QDir().rmdir(nautilusFolder());
    removeOurThunarActions(failures);
    failures << association::UnregisterZipAssociation();
    return failures;
}

int UnlinkCommand(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList failures = Unlink();
    for (const QString &failure : failures)
        std::fprintf(stderr, "kazmo-zip: %s\n", qPrintable(failure));
    association::WaitForMimeCacheRefresh();
    return failures.isEmpty() ? 0 : 1;
}

} // namespace desktopmenus
