#include "mainwindow/ArchiveListing.h"

#include "engine/UnzipBridge.h"
#include "mainwindow/ZipListView.h"
#include "mainwindow/modKZip.h"
#include "platform/shell.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/PlayEventSound.h"
#include "support/modTools.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QWidget>
#include <string_view>
#include <unordered_map>

namespace {

constexpr qsizetype kLineWidth = 80;

// The hourglass for as long as the listing runs, however it ends.
class Hourglass {
public:
    Hourglass() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QGuiApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
};

// The number in a short field of the line: blanks skipped, digits up to the first other character.
int fieldValue(QStringView field) {
    int n = 0;
    for (QChar c : field) {
        if (c == u' ')
            continue;
        if (c < u'0' || c > u'9')
            break;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

// The date word of the line: "22/04/98", or "5/04/98" when the day has one digit. Two-digit years up
// to 80 are in the 2000s.
void parseDate(QStringView dateText, int &year, int &month, int &day) {
    QStringView rest;
    if (dateText.size() == 8) {
        day = fieldValue(dateText.left(2));
        rest = dateText.mid(3);
    } else {
        day = fieldValue(dateText.left(1));
        rest = dateText.mid(2);
    }
    month = fieldValue(rest.left(2));
    rest = rest.mid(3);
    year = fieldValue(rest.left(2));
    year += year <= 80 ? 2000 : 1900;
}

QString probePath(const QString &type) {
    return AddBackslash(ProgramFolder()) + "tmp." + type;
}

// Asks the icon cache for the type, renaming the probe file only when the shell must be asked; a
// cached type needs neither.
int iconFor(const QString &type) {
    if (!IsIconCached(type)) {
        RenameProbeFile(type);
        GetIconKeys(probePath(type));
    }
    return smIcons().PositionOfTagged(type);
}

void setTitle(const ListingTarget &t, const QString &path) {
    const QString name = ShortTitleOf(path, t.lblFilename);
    t.lblFilename->setText(name);
    if (t.window)
        t.window->setWindowTitle(name + " - KAZMO-Zip");
}

// Every file type into the icon lists while the list shows the placeholder icons; each distinct type
// is looked up once, and folder entries take the folder icon. The progress text is redrawn whenever
// its number changes (the text is the same for all entries in between); the texts of the rows are
// made only when they are drawn.
void fillRows(const ListingTarget &t, ListedRecords &records) {
    std::unordered_map<std::u16string_view, int> iconOfType;
    QStringView lastType;
    const size_t count = std::max<size_t>(records.Size(), 1);
    int64_t shown = -1;
    QElapsedTimer sinceDrawn;
    sinceDrawn.start();
    for (size_t i = 0; i < records.Size(); ++i) {
        ListedRecords::Record &r = records.At(i);
        const QStringView stored = records.Name(r);
        int icon = 0;
        if (stored.endsWith(u'/')) {
            lastType = FileTypeOf(stored);
            icon = FolderIconPosition();
        } else {
            // The record knows where the bare name starts: only the dot is left to find.
            lastType = FileTypeOf(stored.mid(r.bareNameFrom));
            const std::u16string_view key(lastType.utf16(), size_t(lastType.size()));
            auto it = iconOfType.find(key);
            if (it == iconOfType.end())
                it = iconOfType.emplace(key, iconFor(lastType.toString())).first;
            icon = it->second;
        }
        r.icon = uint16_t(std::clamp(icon, 0, 0xFFFF));
        const int64_t percent = int64_t(double(i + 1) / double(count) * 100.0);
        if (t.lblStatus && percent != shown) {
            t.lblStatus->setText(NumberText(percent) + "% complete...");
            shown = percent;
            // A listing fills its rows faster than a screen shows frames: the progress is drawn at most
            // every 40 ms instead of at every step.
            if (sinceDrawn.hasExpired(40)) {
                t.lblStatus->repaint();
                sinceDrawn.restart();
            }
        }
    }
    const QString finalType = lastType.toString();
    t.lvZip->hide();
    t.lvZip->BindIconLists(true);
    // The model sorts once, when all rows are in.
    t.lvZip->Model()->AddRecords(std::move(records));
    // The probe file ends under the name of the last entry's type, as a rename per entry would leave it.
    RenameProbeFile(finalType);
}

} // namespace

QString ShortTitleOf(const QString &path, const QLabel *label) {
    QString name = path.mid(path.lastIndexOf('/') + 1);
    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    return MakeTextShort(name, label);
}

void SetCurrentArchive(ArchiveSession &session, QLabel *lblFilename, const QString &path) {
    session.SetPath(path);
    lblFilename->setToolTip(path);
}

std::vector<QStringView> ListingLines(const QString &text, const QString &terminator, size_t expected) {
    std::vector<QStringView> lines;
    const qsizetype stride = kLineWidth + terminator.size();
    const QStringView all(text);
    if (expected > 0 && all.size() == qsizetype(expected) * stride) {
        lines.reserve(expected);
        for (qsizetype at = 0; at < all.size(); at += stride)
            lines.push_back(all.mid(at, kLineWidth));
        return lines;
    }
    if (!terminator.isEmpty()) {
        for (QStringView line : all.split(terminator, Qt::SkipEmptyParts))
            if (line.contains(u' '))
                lines.push_back(line);
        return lines;
    }
    for (qsizetype at = 0; at < all.size(); at += kLineWidth)
        if (all.mid(at, kLineWidth).contains(u' '))
            lines.push_back(all.mid(at, kLineWidth));
    return lines;
}

ArchiveModel::Entry EntryOfLine(QStringView line, ListedEntry *facts) {
    ArchiveModel::Entry e;
    if (facts) {
        e.storedName = std::move(facts->name);
        e.size = facts->size;
        e.encrypted = facts->encrypted;
    } else {
        e.storedName = line.left(50).trimmed().toString();
        e.size = uint64_t(std::max(0.0, Val(line.mid(50, 7).toString())));
    }
    parseDate(line.mid(59, 8).trimmed(), e.year, e.month, e.day);
    // The line has two digits of the year, which put the ZIP zero date of 1980 (stored by reproducible
    // builds in every entry) in 2080; the facts carry all four.
    if (facts && facts->year > 0)
        e.year = facts->year;
    const QStringView time = line.mid(69, 5).trimmed();
    const qsizetype colon = time.indexOf(u':');
    e.hour = fieldValue(colon < 0 ? time : time.left(colon));
    e.minute = colon < 0 ? 0 : fieldValue(time.mid(colon + 1));
    return e;
}

QStringView FileTypeOf(QStringView storedName) {
    // One pass from the end: the type ends at the last "." of the last part.
    for (qsizetype i = storedName.size(); i-- > 0;) {
        const char16_t c = storedName[i].unicode();
        if (c == u'.' || c == u'/')
            return storedName.mid(i + 1);
    }
    return storedName;
}

namespace {

// The engine's reason for a failed request: the last line it printed during the request.
QString reasonOfFailure(qsizetype printedBefore, std::optional<int> result) {
    const QStringList lines = UnzipMessageBuffer().mid(printedBefore).split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return result ? QStringLiteral("The unzip engine ended with error %1.").arg(*result)
                  : QStringLiteral("The unzip engine could not be called.");
}

// The listing itself, under the hourglass. Returns the engine's reason when the archive could not be
// listed; the list is then empty.
std::optional<QString> listArchive(const ListingTarget &t, const QString &path) {
    const Hourglass hourglass;
    PlayEventSound("13");
    t.lvZip->RemoveAllItems();
    t.lvZip->BindIconLists(false);
    SetCurrentArchive(*t.session, t.lblFilename, path);
    setTitle(t, path);

    ArchiveSession::Listing listing = t.session->List(path);
    const std::optional<int> result = listing.result;
    if (result && *result != 0 && !UnzipMessageBuffer().isEmpty())
        return reasonOfFailure(listing.printedBefore, result);
    if (!listing.records.Empty())
        fillRows(t, listing.records);
    // The view is switched by the number of entries before the list is shown rather than just after:
    // nothing is drawn in between, and the rows are laid out once instead of twice.
    const int r = t.lvZip->ItemCount();
    if (r > 30 && t.lvZip->View() == ZipListView::lvwIcon)
        t.lvZip->SetView(ZipListView::lvwSmallIcon);
    if (r < 30 && t.lvZip->View() == ZipListView::lvwSmallIcon)
        t.lvZip->SetView(ZipListView::lvwIcon);
    t.lvZip->show();

    shell::AddToRecentDocs(t.session->Path());
    PlayEventSound("14");
    // An engine that could not be called lists nothing, which must not pass for an empty archive.
    if (!result || *result != 0)
        return reasonOfFailure(listing.printedBefore, result);
    return std::nullopt;
}

// The box names the archive once, above the reason; the engine's line names it again after "error: ".
QString failureText(const QString &path, const QString &reason) {
    const QString named = QStringLiteral("error: ") + path + QStringLiteral(": ");
    const QString shortReason =
        reason.startsWith(named) ? QStringLiteral("error: ") + reason.mid(named.size()) : reason;
    return path + QStringLiteral("\n\n") + shortReason;
}

} // namespace

void ViewZip(const ListingTarget &t, const QString &path) {
    // The box comes after the hourglass has gone: an empty list alone would pass for an empty archive.
    if (const std::optional<QString> reason = listArchive(t, path))
        ReportUnlistableArchive(path, *reason);
}

void ReportUnlistableArchive(const QString &path, const QString &reason) {
    ShowMessage(QMessageBox::Critical, failureText(path, reason));
}
