/*
 * Fills the drive, folder and file lists from the disk and keeps them in step, and draws the
 * status list. DirList leads: its SetPath reads a folder, rebuilds the rows, stores the file names
 * and then emits Change, from which ConnectFolderLists updates the process's current folder, the
 * drive list and the file list without a second read. A drive change comes in through
 * ChangeToDrive, which puts the old drive back when the new one cannot be read. StatusList stands
 * apart; it paints the rows in view itself and holds back scroll bar updates during bursts of
 * changes.
 */
#include "dialogs/FileLists.h"

#include "platform/drives.h"
#include "skin/ProgramState.h"
#include "support/Fehler.h"
#include "support/modTools.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>

namespace {

QString withoutTrailingSlash(QString path) {
    // The size test keeps "/" itself from being cut down to nothing.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString absoluteFolder(const QString &folder) {
    // Gives each folder one spelling, so paths can be compared as strings: "/usr/lib/../share/"
    // becomes "/usr/share". The ".." is resolved in the text alone, without following links, and a
    // relative folder counts from the current one.
    return withoutTrailingSlash(QDir::cleanPath(QDir(folder).absolutePath()));
}

// The matcher for a whole list pattern, made once per pattern rather than once per name.
class PatternMatcher {
public:
    // Splits the pattern at semicolons into wildcard expressions and plain names: "*.zip; readme"
    // gives one of each, blanks trimmed. Empty parts are dropped, so an empty pattern matches
    // nothing.
    explicit PatternMatcher(const QString &pattern) {
        for (QStringView part : QStringView(pattern).split(u';', Qt::SkipEmptyParts)) {
            part = part.trimmed();
            if (part.isEmpty())
                continue;
            if (HasWildcards(part))
                expressions.append(WildcardExpression(part, Qt::CaseInsensitive));
            else
                names.append(part.toString());
        }
    }
    bool matches(const QString &name) const {
        // Plain names must agree in case as well, while the wildcard expressions are made to
        // ignore it. They are tried only when no plain name fits.
        if (names.contains(name))
            return true;
        for (const QRegularExpression &rx : expressions)
            if (rx.match(name).hasMatch())
                return true;
        return false;
    }

private:
    QList<QRegularExpression> expressions;
    QStringList names;
};

// The names that match the list pattern, in their order.
QStringList keepMatching(const QStringList &names, const QString &pattern) {
    const PatternMatcher matcher(pattern);
    QStringList matching;
    matching.reserve(names.size());
    for (const QString &name : names)
        if (matcher.matches(name))
            matching.append(name);
    return matching;
}

} // namespace

bool MatchesPattern(const QString &name, const QString &pattern) {
    // Builds the matcher anew on every call; for a whole list of names keepMatching builds it
    // once.
    return PatternMatcher(pattern).matches(name);
}

QStringList FilesMatching(const QString &folder, const QString &pattern) {
    drives::FolderContents contents;
    // A folder that cannot be read gives the same empty list as one without a match, so callers
    // cannot tell the two apart.
    if (drives::ReadFolder(absoluteFolder(folder), contents) != 0)
        return {};
    return keepMatching(contents.files, pattern);
}

// --- DriveList ---------------------------------------------------------------------------------------

DriveList::DriveList(QWidget *parent) : QComboBox(parent) {
    setEditable(false);
    Refresh();
    ShowDrive(drives::VolumeOf(drives::CurrentFolder()));
    // The activated signal comes from the user's choice only, not from setCurrentIndex, so
    // ShowDrive can be called from a Change handler without setting off another Change.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString root = itemData(index).toString();
        if (root == shown)
            return;
        // Stored before the signal, because a handler may call ShowDrive to go back to another
        // drive, and that value must stand.
        shown = root;
        emit Change(root);
    });
}

QString DriveList::Drive() const {
    return shown;
}

int DriveList::indexOf(const QString &root) const {
    // Compares the stored root, not the row's text, which may also carry the volume's name.
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toString() == root)
            return i;
    return -1;
}

void DriveList::ShowDrive(const QString &root) {
    int index = indexOf(root);
    // A root that is not among the mounted volumes gets a row of its own, so the drive shown can
    // be selected in any case.
    if (index < 0) {
        addItem(root, root);
        index = count() - 1;
    }
    shown = root;
    setCurrentIndex(index);
}

void DriveList::Refresh() {
    const QString keep = shown;
    // Emptying and refilling the box moves its current index; nobody should hear of that as a
    // change of drive.
    const QSignalBlocker quiet(this);
    clear();
    for (const drives::Volume &v : drives::MountedVolumes())
        addItem(v.name.isEmpty() ? v.root : QStringLiteral("%1  [%2]").arg(v.root, v.name), v.root);
    // The drive shown before is selected again even if it is no longer mounted, as ShowDrive then
    // adds it.
    if (!keep.isEmpty())
        ShowDrive(keep);
}

// --- DirList -----------------------------------------------------------------------------------------

DirList::DirList(QWidget *parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(10);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { enter(item); });
    // Nothing is connected yet, so this Change goes unheard; the drive and file lists read the
    // current folder in their own constructors.
    SetPath(drives::CurrentFolder());
}

int DirList::SetPath(const QString &folder) {
    const QString target = absoluteFolder(folder);
    drives::FolderContents contents;
    // Nothing has been altered up to here, so after a failure the rows, the files and the path
    // still belong together.
    if (const int error = drives::ReadFolder(target, contents))
        return error;

    fill(target, contents.folders);
    // The files and the path must be in place before Change is emitted, since the handler in
    // ConnectFolderLists reads Files(). Setting the folder already open refills the rows but emits
    // nothing.
    files = std::move(contents.files);
    const bool moved = target != path;
    path = target;
    if (moved)
        emit Change(path);
    return 0;
}

void DirList::fill(const QString &target, const QStringList &subfolders) {
    const QSignalBlocker quiet(this);
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    clear();
    // "/" first, then every folder on the way down, each one level deeper than the one before.
    QTreeWidgetItem *parent = new QTreeWidgetItem(this, {QStringLiteral("/")});
    // The user role holds the row's full path, which enter() opens and compares with the current
    // one.
    parent->setData(0, Qt::UserRole, QStringLiteral("/"));
    parent->setIcon(0, open);
    QString walked;
    // For "/usr/lib" this adds "usr" with the path "/usr" and, below it, "lib" with "/usr/lib".
    // For "/" the loop does not run and the root row stays the parent of the subfolders.
    for (const QString &part : target.split(u'/', Qt::SkipEmptyParts)) {
        walked += u'/' + part;
        auto *item = new QTreeWidgetItem(parent, {part});
        item->setData(0, Qt::UserRole, walked);
        item->setIcon(0, open);
        parent = item;
    }
    for (const QString &name : subfolders) {
        auto *item = new QTreeWidgetItem(parent, {name});
        item->setData(0, Qt::UserRole, AddBackslash(target) + name);
        item->setIcon(0, closed);
    }
    // The user cannot expand items here, so a row left closed would hide its children for good.
    expandAll();
    // After the loops parent is the row of the open folder itself; with it at the top, its
    // subfolders follow in view.
    setCurrentItem(parent);
    scrollToItem(parent, QAbstractItemView::PositionAtTop);
}

// The list is always open all the way down, so its rows carry no expand arrows.
void DirList::drawBranches(QPainter *, const QRect &, const QModelIndex &) const {}

void DirList::Refresh() {
    const QString keep = path;
    path.clear(); // the same folder again is a move, so its files are listed again too
    // On failure the old rows are still showing, so the path is put back to go with them.
    if (SetPath(keep) != 0)
        path = keep;
}

void DirList::enter(QTreeWidgetItem *item) {
    if (!item)
        return;
    // Copied out before SetPath, which clears the tree and deletes the item with it.
    const QString folder = item->data(0, Qt::UserRole).toString();
    if (folder == path)
        return;
    if (const int error = SetPath(folder))
        emit Failed(error, folder);
}

void DirList::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        enter(currentItem());
        // Accepted even when no folder was entered, so Enter in this list does not reach the
        // dialog and act as OK.
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// --- FileList ----------------------------------------------------------------------------------------

FileList::FileList(QWidget *parent) : QListView(parent), names(new QStringListModel(this)) {
    setModel(names);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex &index) { emit Click(index.data().toString()); });
    connect(this, &QListView::doubleClicked, this,
            [this](const QModelIndex &index) { emit DblClick(index.data().toString()); });
    SetPath(drives::CurrentFolder());
}

// Enter in the list is the list's own (as a double click), never the dialog's OK.
void FileList::keyPressEvent(QKeyEvent *event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
    const QModelIndex current = currentIndex();
    // The current row counts only while it is selected. Otherwise the topmost selected name is
    // taken, and with nothing selected Enter does nothing.
    if (current.isValid() && selectionModel()->isSelected(current))
        emit DblClick(current.data().toString());
    else if (const QStringList names = SelectedNames(); !names.isEmpty())
        emit DblClick(names.first());
}

int FileList::SetPath(const QString &folder) {
    path = absoluteFolder(folder);
    drives::FolderContents contents;
    const int error = drives::ReadFolder(path, contents);
    // Unlike DirList, this list takes on the new path even when the read fails, and then shows no
    // files.
    allFiles = error ? QStringList() : std::move(contents.files);
    fill();
    return error;
}

void FileList::ShowFolder(const QString &folder, const QStringList &folderFiles) {
    path = absoluteFolder(folder);
    // The full list is kept unfiltered, so a later pattern can bring back names that the present
    // one leaves out.
    allFiles = folderFiles;
    fill();
}

void FileList::SetPattern(const QString &newPattern) {
    pattern = newPattern;
    fill();
}

void FileList::Refresh() {
    SetPath(path);
}

void FileList::fill() {
    // Replacing the strings resets the model, which drops the selection and the current row.
    names->setStringList(keepMatching(allFiles, pattern));
}

int FileList::ListCount() const {
    return names->rowCount();
}

QString FileList::List(int index) const {
    // An index out of range gives an empty string.
    return names->index(index).data().toString();
}

QStringList FileList::SelectedNames() const {
    QModelIndexList rows = selectionModel()->selectedIndexes();
    // The selection model does not promise row order, so the rows are sorted to give the names
    // from top to bottom.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList result;
    for (const QModelIndex &index : rows)
        result.append(index.data().toString());
    return result;
}

// --- Wiring ------------------------------------------------------------------------------------------

void ConnectFolderLists(DriveList *driveList, DirList *dirList, FileList *fileList) {
    // The connection ends with dirList, but the other two lists are held as plain pointers and
    // must live as long as it does. fileList may be null for a dialog that has none.
    QObject::connect(dirList, &DirList::Change, dirList, [=](const QString &folder) {
        drives::EnterFolder(folder);
        driveList->ShowDrive(drives::VolumeOf(folder));
        if (fileList)
            fileList->ShowFolder(folder, dirList->Files());
    });
}

// --- StatusList --------------------------------------------------------------------------------------

namespace {
constexpr int kScrollBarSyncInterval = 40; // ms
}

StatusList::StatusList(QWidget *parent) : QAbstractScrollArea(parent), scrollBarSync(new QTimer(this)) {
    // Opaque, so a repaint of the list never paints the frame behind it as well.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The bar counts in rows, not pixels: its value is the index of the top row.
    verticalScrollBar()->setSingleStep(1);
    scrollBarSync->setSingleShot(true);
    scrollBarSync->setInterval(kScrollBarSyncInterval);
    connect(scrollBarSync, &QTimer::timeout, this, &StatusList::syncScrollBar);
    // Must come before the first paint or resize, since the row arithmetic divides by this height.
    measureRows();
}

// Kept from one font change to the next: every appended line asks for it.
int StatusList::rowHeight() const {
    return lineHeight;
}

void StatusList::measureRows() {
    lineHeight = fontMetrics().height() + 1;
}

int StatusList::rowsInView() const {
    // Counts whole rows only, and at least one, so that a very low list still pages and scrolls by
    // a row.
    return std::max(1, viewport()->height() / rowHeight());
}

int StatusList::lastTop() const {
    // Ten lines with four in view give 6, which puts the last line at the bottom; a list that fits
    // gives 0.
    return std::max(0, ListCount() - rowsInView());
}

// Moving the bar is what costs (it relays the scroll area out), so a burst of changes moves it once.
void StatusList::linesChanged() {
    viewport()->update();
    // After a quiet spell a change moves the bar at once. With further changes 10 and 30 ms later,
    // the first of them starts the timer, the second finds it running, and a single sync follows
    // at about 50 ms.
    if (!sinceSync.isValid() || sinceSync.elapsed() >= kScrollBarSyncInterval)
        syncScrollBar();
    else if (!scrollBarSync->isActive())
        scrollBarSync->start();
}

void StatusList::syncScrollBar() {
    scrollBarSync->stop();
    sinceSync.start();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(rowsInView());
    // The range goes first, because the bar would clamp a new value to the old range.
    bar->setRange(0, lastTop());
    bar->setValue(top);
}

void StatusList::scrollContentsBy(int, int) {
    // The bar's value is read instead of the scroll distances, and clamped because its range may
    // lag behind the lines until the next sync.
    top = std::clamp(verticalScrollBar()->value(), 0, lastTop());
    viewport()->update();
}

void StatusList::scrollToSelected() {
    if (selected < 0)
        return;
    // Scrolls no further than needed: with five rows in view from 0, selecting row 7 makes the top
    // 7 - 5 + 1 = 3, so rows 3 to 7 show.
    if (selected < top)
        top = selected;
    else if (selected >= top + rowsInView())
        top = selected - rowsInView() + 1;
    top = std::clamp(top, 0, lastTop());
}

void StatusList::AddItem(const QString &text) {
    lines.append(text);
    linesChanged();
    emit LineAdded(ListCount() - 1);
}

void StatusList::Clear() {
    lines.clear();
    selected = -1;
    top = 0;
    linesChanged();
}

QString StatusList::List(int index) const {
    return index >= 0 && index < ListCount() ? lines.at(index) : QString();
}

void StatusList::SetList(int index, const QString &text) {
    if (index < 0 || index >= ListCount())
        return;
    lines[index] = text;
    // The number of lines is unchanged, so the scroll bar needs no update.
    viewport()->update();
}

void StatusList::SetListIndex(int index) {
    // An index out of range clears the selection and leaves the view where it is.
    selected = index >= 0 && index < ListCount() ? index : -1;
    scrollToSelected();
    linesChanged();
}

void StatusList::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    const int height = rowHeight();
    // One row more than fit whole, for the one cut off at the bottom: at height 100 with rows of
    // 16, six fit and a seventh shows in part.
    const int last = std::min(ListCount(), top + viewport()->height() / height + 1);
    const QPalette &pal = palette();
    const int textLeft = 2;
    for (int row = top; row < last; ++row) {
        const QRect line(0, (row - top) * height, viewport()->width(), height);
        if (row == selected) {
            painter.fillRect(line, pal.brush(QPalette::Highlight));
            painter.setPen(pal.color(QPalette::HighlightedText));
        } else {
            painter.setPen(pal.color(QPalette::Text));
        }
        painter.drawText(line.adjusted(textLeft, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(row));
    }
}

void StatusList::mousePressEvent(QMouseEvent *event) {
    const int row = top + int(event->position().y()) / rowHeight();
    // A click below the last line keeps the selection as it was.
    if (row < ListCount())
        SetListIndex(row);
}

void StatusList::keyPressEvent(QKeyEvent *event) {
    // With nothing selected this is -1, so both Up and Down go to the first line.
    int row = selected;
    switch (event->key()) {
    case Qt::Key_Up:
        row = std::max(0, selected - 1);
        break;
    case Qt::Key_Down:
        row = selected + 1;
        break;
    case Qt::Key_PageUp:
        row = std::max(0, selected - rowsInView());
        break;
    case Qt::Key_PageDown:
        row = selected + rowsInView();
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = ListCount() - 1;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // An empty list is skipped, as the clamp would have an upper bound of -1, below its lower one.
    if (ListCount() > 0)
        SetListIndex(std::clamp(row, 0, ListCount() - 1));
    event->accept();
}

void StatusList::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    scrollToSelected();
    // Synced directly, without the delay, as the number of rows in view may have changed.
    syncScrollBar();
}

void StatusList::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Measured first, because the sync works out the page step and range from the row height.
        measureRows();
        syncScrollBar();
    }
}

// After a failure the lists stay where they were, and the folder list may have crossed into another
// volume since the last drive change: the drive shown again (and remembered) is the one it is on.
void ChangeToDrive(DriveList *driveList, DirList *dirList, const QString &root, QString &lastGoodDrive) {
    if (const int error = dirList->SetPath(drives::LastFolderOn(root))) {
        ShowMessage(QMessageBox::Critical, ErrorText(error));
        lastGoodDrive = drives::VolumeOf(dirList->Path());
        // ShowDrive emits no Change, so putting the drive back does not start another drive
        // change.
        driveList->ShowDrive(lastGoodDrive);
        return;
    }
    lastGoodDrive = root;
    // Needed here as well: when the folder was already open, SetPath emits no Change and the
    // wiring does not enter it.
    drives::EnterFolder(dirList->Path());
}
