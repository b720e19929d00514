// lvZip: the archive's entries in one item model, shown as large icons, small icons, list or report.
#pragma once

#include <QWidget>
#include <cstdint>

class ZipListView : public QWidget {
    Q_OBJECT
public:
    // The four views; the numbers are also those stored under "Style".
    enum View { lvwIcon = 0, lvwSmallIcon = 1, lvwList = 2, lvwReport = 3 };

    explicit ZipListView(QWidget *parent = nullptr);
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

signals:
    // The pointer moved over the list (the main window resets its hover highlights).
    void mouseMoved();

private:
    struct Private;
    Private *d;
};

// Sets (turnOn) or clears the styleBits of the list's extended style; all other bits stay.
void SetListviewStyle(ZipListView *list, uint32_t styleBits, bool turnOn);
