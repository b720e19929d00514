// The drive, directory and file lists of the file chooser, the add-files and the extract dialogs. They
// read the file system through the drives stand-in (platform/drives.h); moving through them is the
// dialogs' business, which connect their Change signals.
#pragma once

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListView>
#include <QTreeWidget>

class QStringListModel;
class QTimer;

// True when the file name matches the list pattern: one or more wildcard patterns separated by ";",
// "*" and "?" as wildcards, letter case ignored; "*.*" matches every name, also one without a dot. A
// pattern without wildcards is a name and matches only itself exactly.
bool MatchesPattern(const QString &name, const QString &pattern);

// The files of the folder that match the list pattern, as a file list on that folder shows them (in
// its order, dot-files left out); empty when the folder cannot be read.
QStringList FilesMatching(const QString &folder, const QString &pattern);

// The mounted volumes, shown by root path and label; a drop-down list without typing.
class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget *parent = nullptr);

    // The root of the drive shown.
    QString Drive() const;
    // Shows the drive without a Change (a root the list does not know yet is added).
    void ShowDrive(const QString &root);
    // Reads the volumes again, keeping the drive shown.
    void Refresh();

signals:
    // The user picked another drive.
    void Change(const QString &root);

private:
    int indexOf(const QString &root) const;
    QString shown;
};

// The directory list: the folder's ancestors from "/" down, the folder itself (open), then its
// subfolders. A double click or Enter on a folder moves into it.
class DirList : public QTreeWidget {
    Q_OBJECT
public:
    explicit DirList(QWidget *parent = nullptr);

    QString Path() const { return path; }
    // Moves the list to the folder; 0, or the error number of the failure (the list stays as it was).
    int SetPath(const QString &folder);
    // Reads the folder again.
    void Refresh();
    // The files of the folder as the last move read them, so a file list beside it needs no second read.
    const QStringList &Files() const { return files; }

signals:
    // The list moved to another folder.
    void Change(const QString &folder);
    // The user asked to move into a folder that cannot be read.
    void Failed(int errorNumber, const QString &folder);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;

private:
    void fill(const QString &target, const QStringList &subfolders);
    void enter(QTreeWidgetItem *item);
    QString path;
    QStringList files;
};

// The files of one folder that match the pattern, names only, in one column.
class FileList : public QListView {
    Q_OBJECT
public:
    explicit FileList(QWidget *parent = nullptr);

    QString Path() const { return path; }
    // Lists the folder; 0, or the error number (the list is then empty).
    int SetPath(const QString &folder);
    // Lists these files as the folder's, already read by the caller.
    void ShowFolder(const QString &folder, const QStringList &folderFiles);
    QString Pattern() const { return pattern; }
    void SetPattern(const QString &newPattern);
    void Refresh();

    int ListCount() const;
    QString List(int index) const;
    // The selected names in list order.
    QStringList SelectedNames() const;

signals:
    void Click(const QString &name);
    // A double click on a name, or Enter while a name is highlighted.
    void DblClick(const QString &name);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fill();
    QStringListModel *names;
    QStringList allFiles; // every file of the folder, before the pattern
    QString path;
    QString pattern = QStringLiteral("*.*");
};

// A status list box: lines of text, one of them selected, the list scrolled so the selected line shows.
// Appending a line, changing one and selecting one cost the same however many lines there are, and a
// redraw paints only the lines in view, so a run that reports tens of thousands of lines does not slow
// down as the list grows. The scroll bar follows the shown lines at most every few hundredths of a
// second, so a burst of lines moves it once instead of once a line.
class StatusList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit StatusList(QWidget *parent = nullptr);

    void AddItem(const QString &text);
    void Clear();
    int ListCount() const { return int(lines.size()); }
    QString List(int index) const;
    void SetList(int index, const QString &text);
    // The selected line, -1 for none; selecting a line scrolls it into view.
    int ListIndex() const { return selected; }
    void SetListIndex(int index);
    // The first line in view, and how many lines the list shows at once.
    int TopIndex() const { return top; }
    int VisibleRows() const { return rowsInView(); }
    // All lines, in order.
    const QStringList &Lines() const { return lines; }

signals:
    // A line was appended at index.
    void LineAdded(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int rowHeight() const;
    void measureRows();
    int rowsInView() const;
    int lastTop() const;
    void scrollToSelected();
    void linesChanged();
    void syncScrollBar();
    QStringList lines;
    int selected = -1;
    int top = 0;
    int lineHeight = 0;
    QTimer *scrollBarSync;
    QElapsedTimer sinceSync;
};

// Wires the lists together as every dialog has them: a move of the directory list makes its folder the
// process's current directory, shows its drive and lists its files (when there is a file list).
void ConnectFolderLists(DriveList *drives, DirList *dirs, FileList *files);

// A drive change of the add-files and extract dialogs: the lists move to the folder last entered on
// the drive; a drive that cannot be entered is reported with its error text and the drive list shows
// again the drive the lists are on, which becomes the last good drive.
void ChangeToDrive(DriveList *drives, DirList *dirs, const QString &root, QString &lastGoodDrive);
