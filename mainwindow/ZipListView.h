// lvZip: the archive's entries in one item model, shown as large icons, small icons, list or report.
#pragma once

#include "session/ArchiveModel.h"

#include <QPoint>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QAbstractItemView;
class QFont;
class QKeyEvent;
class QLabel;
class QListView;
class QMouseEvent;
class QTreeView;

class ZipListView : public QWidget {
    Q_OBJECT
public:
    // The four views; the numbers are also those stored under "Style".
    enum View { lvwIcon = 0, lvwSmallIcon = 1, lvwList = 2, lvwReport = 3 };
    // Extended style bits.
    static constexpr uint32_t kTrackSelect = 8;       // the entry under the resting pointer is selected
    static constexpr uint32_t kOneClickActivate = 64; // one click activates an entry

    // Shows the rows of model, which outlives the list (the open archive's listing); without one the list
    // has rows of its own.
    explicit ZipListView(QWidget *parent = nullptr, ArchiveModel *model = nullptr);
    ~ZipListView() override;

    int View() const;
    // 0 to 3; any other value is refused and the view stays.
    void SetView(int view);

    // Sub-item index of the column the list is sorted by, ascending.
    int SortKey() const;
    void SetSortKey(int key);

    // Widths of column headers 1 to 7 in pixels.
    int ColumnWidth(int header) const;
    void SetColumnWidth(int header, int pixels);

    // The extended style bits (8: the entry under the resting pointer is selected, 64: one click activates).
    uint32_t ExtendedStyle() const;
    void SetExtendedStyle(uint32_t bits);

    void RemoveAllItems();
    int ItemCount() const;

    // --- Rows (indices are display positions from 0, in the current sort order) -----------------------

    ArchiveModel *Model() const;
    void AddEntries(std::vector<ArchiveModel::Entry> &&entries);
    // The item key "lz" + stored name, the whole stored name, the Name text and sub-items 1 to 6.
    QString ItemKey(int index) const;
    QString StoredName(int index) const;
    QString SubItem(int index, int subItem) const;
    // Whether the entry needs a password to be extracted.
    bool IsEncrypted(int index) const;
    bool IsSelected(int index) const;
    void SetSelected(int index, bool selected);
    int SelectedCount() const;
    QVector<int> SelectedItems() const;

    // Large and small icons come from lgIcons/smIcons (true) or from the placeholder list (false), so the
    // listing can add images without the views drawing them.
    void BindIconLists(bool iconLists);

    // The status line the clicks write to.
    void SetStatusLabel(QLabel *label);

    // --- Event handlers (the views call them; public so the behaviour can be driven directly) ----------

    // A button released over the list: right or middle pops up the context menu at globalPos.
    void MouseUp(Qt::MouseButton button, const QPoint &globalPos);
    // A click on the header of sub-item s.
    void ColumnClick(int subItem);
    // A click on the entry at display position index: the status line describes the selection.
    void ItemClick(int index);
    // A click anywhere in the list: with nothing selected the status line gives the number of entries.
    void Click();
    // The status line for the current selection, whatever changed it: the one selected entry's folder,
    // name and size; the number of selected entries; with none selected the number of entries.
    void ShowSelectionStatus();

    // A press on a selected entry and a move of the drag distance with the button held call start, in
    // every view, instead of dragging rows around the list.
    void SetDragStarter(std::function<void()> start);

    QAbstractItemView *CurrentView() const;
    QListView *IconView() const;
    QTreeView *ReportView() const;

signals:
    // The pointer moved over the list (the main window resets its hover highlights).
    void mouseMoved();
    // The entry at display position index was activated (double click, one click with style bit 64, or
    // Enter).
    void entryDoubleClicked(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyView();
    void mouseReleased(QMouseEvent *event);
    void dragPressed(const QMouseEvent *event);
    bool dragMoved(const QMouseEvent *event);
    bool enterPressed(const QKeyEvent *event);
    void restTimeout();
    struct Private;
    Private *d;
};

// The label of an entry in the large-icon view, as drawn in a cell of that width: wrapped at word
// boundaries (inside a word too long for a line), at most two lines, the second cut with an ellipsis
// when the name goes on.
QStringList IconLabelLines(const QString &text, const QFont &font, int width);

// Sets (turnOn) or clears the styleBits of the list's extended style; all other bits stay.
void SetListviewStyle(ZipListView *list, uint32_t styleBits, bool turnOn);
