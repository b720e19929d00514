#include "session/ArchiveModel.h"

#include "support/modTools.h"

#include <QDate>
#include <QIcon>
#include <QLocale>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

namespace {

constexpr const char *kCaptions[ArchiveModel::ColumnCount] = {"Name",      "Size",  "Date", "Time",
                                                              "Directory", "RSize", "RDate"};

int yearOf(uint32_t date) {
    return ListedRecords::YearOf(date);
}
int monthOf(uint32_t date) {
    return ListedRecords::MonthOf(date);
}
int dayOf(uint32_t date) {
    return ListedRecords::DayOf(date);
}

// The item key of a row: "lz" and the stored name.
QString keyOf(QStringView storedName) {
    QString key;
    key.reserve(storedName.size() + 2);
    key.append(u"lz").append(storedName);
    return key;
}

// Sizes beyond the signed 64-bit range show as its largest value.
int64_t sizeOf(const ListedRecords::Record &r) {
    return int64_t(std::min<uint64_t>(r.size, INT64_MAX));
}

// The calendar date with an out-of-range month or day carried into the next unit (month 13 is January
// of the next year, day 0 the last day of the month before).
QDate carriedDate(uint32_t date) {
    return QDate(yearOf(date), 1, 1).addMonths(monthOf(date) - 1).addDays(dayOf(date) - 1);
}

// The locale's short date. The C locale (a bare system's) spells the month out ("22 Apr 1998"),
// which the narrow Date column cuts, so there the date is written with numbers as the C library's own
// short date does.
QString shortDateText(const QDate &date) {
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return date.toString(u"MM/dd/yy");
    return locale.toString(date, QLocale::ShortFormat);
}

QString timeText(uint16_t time) {
    return QString::number(time / 100) + ":" + QString::number(time % 100).rightJustified(2, '0');
}

QString twoDigits(int n) {
    return QString::number(n).rightJustified(2, '0');
}

// A sort record: a 64-bit key that decides most comparisons, and the row it stands for.
struct SortItem {
    uint64_t key;
    uint32_t row;
};

// Case-folded texts of all rows in one byte arena (ASCII folded in place, anything else as the UTF-8
// of its case folding), so the comparisons allocate nothing.
struct FoldedTexts {
    std::string arena;
    std::vector<uint32_t> start;

    void append(QStringView s) {
        start.push_back(uint32_t(arena.size()));
        const bool ascii = std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 128; });
        if (!ascii) {
            arena += s.toString().toCaseFolded().toStdString();
            return;
        }
        for (QChar c : s) {
            char b = char(c.unicode());
            arena.push_back(b >= 'A' && b <= 'Z' ? char(b + 32) : b);
        }
    }
    void finish() { start.push_back(uint32_t(arena.size())); }
    std::string_view at(uint32_t i) const {
        return std::string_view(arena).substr(start[i], start[i + 1] - start[i]);
    }

    uint64_t prefix(uint32_t i) const {
        const std::string_view s = at(i);
        uint64_t k = 0;
        for (size_t n = 0; n < 8; ++n)
            k = k << 8 | (n < s.size() ? uint8_t(s[n]) : 0);
        return k;
    }
};

// Whether a sorts after b as their FoldedTexts do, without keeping the folded texts. While both are
// ASCII their folded bytes are their lower-case letters, one per character; from the first other
// character on, the texts are folded whole.
bool foldedAfter(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    // Characters are folded one by one, so an equal start folds to equal bytes and decides nothing.
    qsizetype same = 0;
    while (same < n && a[same] == b[same])
        ++same;
    for (qsizetype i = same; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 128 || y >= 128) {
            FoldedTexts pair;
            pair.append(a);
            pair.append(b);
            pair.finish();
            return pair.at(0).compare(pair.at(1)) > 0;
        }
        x = x >= 'A' && x <= 'Z' ? char16_t(x + 32) : x;
        y = y >= 'A' && y <= 'Z' ? char16_t(y + 32) : y;
        if (x != y)
            return x > y;
    }
    // Equal so far: the longer text folds to the longer bytes, whatever its remaining characters.
    return a.size() > b.size();
}

} // namespace

qsizetype ArchiveModel::NameStart(QStringView storedName) {
    return ListedRecords::NameStart(storedName);
}

ArchiveModel::ArchiveModel(QObject *parent) : QAbstractTableModel(parent) {}

QModelIndex ArchiveModel::index(int row, int column, const QModelIndex &parent) const {
    if (parent.isValid() || row < 0 || size_t(row) >= m_order.size() || column < 0 || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

int ArchiveModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_order.size());
}

int ArchiveModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString ArchiveModel::text(const Row &r, int column) const {
    const QStringView name = nameOf(r);
    switch (column) {
    case Name:
        return name.mid(r.bareNameFrom).toString();
    case Size:
        return FormatByteSize(sizeOf(r));
    case Date:
        return shortDateText(carriedDate(r.date));
    case Time:
        return timeText(r.time);
    case Directory:
        return name.left(r.bareNameFrom).toString();
    case RSize:
        return QString::number(sizeOf(r)).rightJustified(10, '0');
    case RDate:
        return QString::number(yearOf(r.date)).rightJustified(4, '0') + "/" + twoDigits(monthOf(r.date)) +
               "/" + twoDigits(dayOf(r.date));
    default:
        return QString();
    }
}

QVariant ArchiveModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return QVariant();
    const Row &r = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return text(r, index.column());
    case Qt::ToolTipRole:
        // The views cut long names; the tooltip gives them whole.
        if (index.column() == Name || index.column() == Directory)
            return text(r, index.column());
        return QVariant();
    case Qt::DecorationRole:
        if (index.column() == Name && m_iconsBound && m_iconOf)
            return m_iconOf(r.icon);
        return QVariant();
    case Qt::TextAlignmentRole:
        return headerData(index.column(), Qt::Horizontal, role);
    case KeyRole:
        return keyOf(nameOf(r));
    case StoredNameRole:
        return nameOf(r).toString();
    case SizeRole:
        return QVariant::fromValue<qulonglong>(qulonglong(sizeOf(r)));
    default:
        return QVariant();
    }
}

QVariant ArchiveModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kCaptions[section]);
    if (role == Qt::TextAlignmentRole) {
        const bool right = section == Size || section == Date || section == Time;
        return QVariant::fromValue(
            Qt::Alignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    return QVariant();
}

Qt::ItemFlags ArchiveModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

void ArchiveModel::sort(int column, Qt::SortOrder) {
    SetSortKey(column);
}

void ArchiveModel::AddEntries(std::vector<Entry> &&entries) {
    if (entries.empty())
        return;
    const size_t from = m_rows.Size();
    for (const Entry &e : entries) {
        m_rows.Append(e.storedName, e.size, e.year, e.month, e.day, e.hour, e.minute, e.encrypted);
        m_rows.At(m_rows.Size() - 1).icon = uint16_t(std::clamp(e.icon, 0, 0xFFFF));
    }
    entries.clear();
    rowsAdded(from);
}

void ArchiveModel::AddRecords(ListedRecords &&records) {
    if (records.Empty())
        return;
    const size_t from = m_rows.Size();
    if (m_rows.Empty()) {
        m_rows = std::move(records);
    } else {
        for (size_t i = 0; i < records.Size(); ++i) {
            const Row &r = records.At(i);
            m_rows.Append(records.Name(r), r.size, yearOf(r.date), monthOf(r.date), dayOf(r.date),
                          r.time / 100, r.time % 100, r.encrypted);
            m_rows.At(m_rows.Size() - 1).icon = r.icon;
        }
    }
    records.Clear();
    rowsAdded(from);
}

void ArchiveModel::rowsAdded(size_t from) {
    beginResetModel();
    for (size_t i = from; i < m_rows.Size(); ++i) {
        const Row &r = m_rows.At(i);
        m_longestName = std::max(m_longestName, int(r.nameLength - r.bareNameFrom));
    }
    m_order.resize(m_rows.Size());
    sortRows(m_order);
    endResetModel();
}

void ArchiveModel::Clear() {
    if (m_rows.Empty())
        return;
    beginResetModel();
    m_rows.Clear();
    std::vector<uint32_t>().swap(m_order);
    m_longestName = 0;
    endResetModel();
}

void ArchiveModel::SetSortKey(int key) {
    if (key == m_sortKey)
        return;
    m_sortKey = key;
    resort();
}

void ArchiveModel::SetIconsBound(bool bound) {
    if (bound == m_iconsBound)
        return;
    m_iconsBound = bound;
    if (!m_order.empty())
        emit dataChanged(index(0, Name), index(rowCount() - 1, Name), {Qt::DecorationRole});
}

// Sorting always ascending. Name and Directory compare without regard to case; Time by the time of
// day (its text "h:mm" would put 12:00 before 1:00), entries of different days mixing; RSize by the
// number, which is its text order up to ten digits and stays right beyond; RDate by the date, which is
// its text order. Ties keep the listing order.
void ArchiveModel::sortRows(std::vector<uint32_t> &order) const {
    const uint32_t n = uint32_t(m_rows.Size());
    if (inListingOrder()) {
        order.resize(n);
        std::iota(order.begin(), order.end(), 0u);
        return;
    }
    std::vector<SortItem> items(n);
    FoldedTexts folded;
    const int key = (m_sortKey >= 0 && m_sortKey < ColumnCount) ? m_sortKey : int(Name);
    const bool byText = key == Name || key == Directory || key == Size || key == Date;
    if (byText) {
        folded.start.reserve(n + 1);
        for (uint32_t i = 0; i < n; ++i) {
            const Row &r = m_rows.At(i);
            const QStringView name = nameOf(r);
            if (key == Name)
                folded.append(name.mid(r.bareNameFrom));
            else if (key == Directory)
                folded.append(name.left(r.bareNameFrom));
            else
                folded.append(text(r, key));
        }
        folded.finish();
    }
    for (uint32_t i = 0; i < n; ++i) {
        const Row &r = m_rows.At(i);
        uint64_t k = 0;
        if (byText)
            k = folded.prefix(i);
        else if (key == Time)
            k = r.time; // hour * 100 + minute: the order of the time of day
        else if (key == RSize)
            k = uint64_t(sizeOf(r));
        else
            k = r.date;
        items[i] = {k, i};
    }
    const auto before = [&](const SortItem &a, const SortItem &b) {
        if (a.key != b.key)
            return a.key < b.key;
        if (byText) {
            const int c = folded.at(a.row).compare(folded.at(b.row));
            if (c != 0)
                return c < 0;
        }
        return a.row < b.row;
    };
    // Archives are often stored in name order already; checking costs one comparison per row.
    if (!std::is_sorted(items.begin(), items.end(), before))
        std::sort(items.begin(), items.end(), before);
    order.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = items[i].row;
}

// Archives are often stored in name order already. Checking that on the rows themselves costs one
// comparison per row and none of the sort records and folded texts a sort needs.
bool ArchiveModel::inListingOrder() const {
    const int key = (m_sortKey >= 0 && m_sortKey < ColumnCount) ? m_sortKey : int(Name);
    const auto sortText = [&](const Row &r) {
        const QStringView name = nameOf(r);
        return key == Name ? name.mid(r.bareNameFrom) : name.left(r.bareNameFrom);
    };
    const auto sortNumber = [&](const Row &r) -> uint64_t {
        return key == Time ? r.time : key == RSize ? uint64_t(sizeOf(r)) : r.date;
    };
    for (size_t i = 1; i < m_rows.Size(); ++i) {
        const Row &a = m_rows.At(i - 1), &b = m_rows.At(i);
        if (key == Name || key == Directory) {
            if (foldedAfter(sortText(a), sortText(b)))
                return false;
        } else if (key == Size || key == Date) {
            return false; // their texts are made only for a real sort
        } else if (sortNumber(a) > sortNumber(b)) {
            return false;
        }
    }
    return true;
}

void ArchiveModel::resort() {
    if (m_rows.Empty())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<uint32_t> order;
    sortRows(order);
    const QModelIndexList before = persistentIndexList();
    if (!before.isEmpty()) {
        std::vector<uint32_t> newRowOf(m_rows.Size());
        for (uint32_t i = 0; i < order.size(); ++i)
            newRowOf[order[i]] = i;
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &i : before)
            after.append(index(int(newRowOf[m_order[size_t(i.row())]]), i.column()));
        m_order.swap(order);
        changePersistentIndexList(before, after);
    } else {
        m_order.swap(order);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString ArchiveModel::Key(int row) const {
    return keyOf(nameOf(rowAt(row)));
}
QString ArchiveModel::StoredName(int row) const {
    return nameOf(rowAt(row)).toString();
}
QString ArchiveModel::SubItemText(int row, int subItem) const {
    return text(rowAt(row), subItem);
}
bool ArchiveModel::IsEncrypted(int row) const {
    return rowAt(row).encrypted;
}

uint64_t ArchiveModel::EntrySize(int row) const {
    return uint64_t(sizeOf(rowAt(row)));
}

QDateTime ArchiveModel::EntryTime(int row) const {
    const Row &r = rowAt(row);
    const QDate date(yearOf(r.date), monthOf(r.date), dayOf(r.date));
    return QDateTime(date, QTime(r.time / 100, r.time % 100));
}
