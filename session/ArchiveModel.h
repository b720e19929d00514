// The archive's entries as one item model for the four views of lvZip: a row per entry, the seven
// columns of the report view, always sorted ascending by one column.
#pragma once

#include "engine/ListedRecords.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

class ArchiveModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Size, Date, Time, Directory, RSize, RDate, ColumnCount };
    enum Role { KeyRole = Qt::UserRole + 1, StoredNameRole, SizeRole, SortKeyRole };

    // One entry as the listing hands it over. Month and day may be out of range (the date display
    // carries them over); hour and minute are what the listing line showed.
    struct Entry {
        QString storedName;
        uint64_t size = 0;
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int icon = 0; // image position in smIcons/lgIcons, 0 for none
        bool encrypted = false;
    };

    explicit ArchiveModel(QObject *parent = nullptr);

    // Where the Name text of a stored name starts: after the last "/" in front of the name, so the
    // Directory is the text before it. A folder entry keeps its own "/" in its Name ("docs/sub/" is
    // "sub/" in "docs/"), and Directory followed by Name is always the stored name.
    static qsizetype NameStart(QStringView storedName);

    // A list view lays out a million rows by asking for each one's index: made here without the two
    // virtual calls of the general check.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Ascending only: the order argument is ignored, the column mapped as SetSortKey does.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Adds the entries and sorts them in; rows are told to the views once.
    void AddEntries(std::vector<Entry> &&entries);
    // As AddEntries, for entries already in compact form (their icon fields set); taken over whole
    // when the model is empty.
    void AddRecords(ListedRecords &&records);
    void Clear();

    // The sort key is a column's sub-item index; a key without a column (or the display columns Size
    // and Date, which only a hand-edited setting can give) keeps its number but sorts as noted in Sort.
    int SortKey() const { return m_sortKey; }
    void SetSortKey(int key);

    // While false the rows show no icons (the list is bound to the placeholder image list).
    void SetIconsBound(bool bound);
    // The picture of an image position (Entry::icon); the icon cache belongs to the window that shows the
    // rows, so it is told here. Without one the rows show no icons.
    using IconSource = QIcon (*)(int position);
    void SetIconSource(IconSource source) { m_iconOf = source; }

    // The texts of a row in display order: the item key ("lz" + stored name), the whole stored name,
    // and sub-item 0 to 6.
    QString Key(int row) const;
    QString StoredName(int row) const;
    QString SubItemText(int row, int subItem) const;
    uint64_t EntrySize(int row) const;
    // The entry's time to the minute as listed; invalid when its date is no calendar date.
    QDateTime EntryTime(int row) const;
    // Whether the entry's data is encrypted (it needs a password to be extracted).
    bool IsEncrypted(int row) const;
    // The longest bare file name in characters (the list view's column width follows it).
    int LongestNameLength() const { return m_longestName; }

private:
    using Row = ListedRecords::Record;
    const Row &rowAt(int row) const { return m_rows.At(m_order[size_t(row)]); }
    QStringView nameOf(const Row &r) const { return m_rows.Name(r); }
    QString text(const Row &r, int column) const;
    void sortRows(std::vector<uint32_t> &order) const;
    bool inListingOrder() const;
    // Sorts the rows in and tells the views, once the rows at and after `from` are new.
    void rowsAdded(size_t from);

    void resort();

    ListedRecords m_rows;
    std::vector<uint32_t> m_order; // display row -> index into m_rows
    int m_sortKey = 0;
    bool m_iconsBound = true;
    IconSource m_iconOf = nullptr;
    int m_longestName = 0;
};
