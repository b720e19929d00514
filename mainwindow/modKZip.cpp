#include "mainwindow/modKZip.h"

#include "platform/shell.h"
#include "support/modTools.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <array>

namespace {

// Per list: which shell icon numbers already have an image, and its position. Numbers up to 1000 use
// the fixed table; larger ones (a desktop with that many distinct icons) go to a hash beside it.
class IconNumberTable {
public:
    int PositionOf(int number) const {
        if (number >= 0 && number < kSlots)
            return m_seen[number] ? m_position[number] : 0;
        return m_beyond.value(number, 0);
    }
    void Set(int number, int position) {
        if (number >= 0 && number < kSlots) {
            m_seen[number] = -1;
            m_position[number] = int16_t(position);
        } else {
            m_beyond.insert(number, position);
        }
    }
    void Clear() {
        m_seen.fill(0);
        m_position.fill(0);
        m_beyond.clear();
    }

private:
    static constexpr int kSlots = 1001;
    std::array<int16_t, kSlots> m_seen{};
    std::array<int16_t, kSlots> m_position{};
    QHash<int, int> m_beyond;
};

IconNumberTable &smallTable() {
    static IconNumberTable table;
    return table;
}
IconNumberTable &largeTable() {
    static IconNumberTable table;
    return table;
}

QVector<QIcon> &listIcons() {
    static QVector<QIcon> icons;
    return icons;
}

// The shell's icon drawn into a clear capture box of the list's size. The box is transparent rather
// than black, so icons sit on the list's own background instead of in black squares.
QPixmap capture(int number, int size) {
    QPixmap box(size, size);
    box.fill(Qt::transparent);
    const QIcon icon = shell::IconOfNumber(number);
    if (!icon.isNull()) {
        QPainter painter(&box);
        icon.paint(&painter, QRect(0, 0, size, size));
    }
    return box;
}

// The image of the shell's icon number in the list, under the extension: a type whose icon is
// already there shares its image (the extension joins its tag).
QString addIcon(int number, const QString &ext, ImageList &list, IconNumberTable &table) {
    if (const int p = table.PositionOf(number)) {
        list.AppendToTag(p, ext);
        return list.Key(p);
    }
    const int p = list.Add(ext, "," + ext, capture(number, list.Size()));
    table.Set(number, p);
    return ext;
}

} // namespace

// --- ImageList ---------------------------------------------------------------------------------------

int ImageList::PositionOfKey(const QString &key) const {
    return m_byKey.value(key, 0);
}

// The tag lists whole extensions (",txt,log"), so "t" never finds the image of "txt".
int ImageList::PositionOfTagged(const QString &ext) const {
    return m_byExtension.value(ext, 0);
}

int ImageList::Add(const QString &key, const QString &tag, const QPixmap &picture) {
    m_images.append({key, tag, picture});
    const int position = Count();
    m_byKey.insert(key, position);
    for (const QString &ext : tag.mid(1).split(','))
        m_byExtension.insert(ext, position);
    return position;
}

void ImageList::AppendToTag(int position, const QString &ext) {
    m_images[position - 1].tag += "," + ext;
    if (!m_byExtension.contains(ext))
        m_byExtension.insert(ext, position);
}

void ImageList::Clear() {
    m_images.clear();
    m_byKey.clear();
    m_byExtension.clear();
}

// --- The cache ---------------------------------------------------------------------------------------

QString &ProbeFileName() {
    static QString name;
    return name;
}

ImageList &smIcons() {
    static ImageList list(16);
    return list;
}

ImageList &lgIcons() {
    static ImageList list(32);
    return list;
}

QString IconExtension(const QString &path) {
    const QString last = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = last.lastIndexOf('.');
    return dot < 0 ? QString("") : last.mid(dot + 1);
}

QString AddSmallIcon(const QString &path) {
    return addIcon(shell::FileIconNumber(path), IconExtension(path), smIcons(), smallTable());
}
QString AddLargeIcon(const QString &path) {
    return addIcon(shell::FileIconNumber(path), IconExtension(path), lgIcons(), largeTable());
}

int FolderIconPosition() {
    const QString tag = QStringLiteral("/");
    if (!IsIconCached(tag)) {
        const int number = shell::FolderIconNumber();
        addIcon(number, tag, smIcons(), smallTable());
        addIcon(number, tag, lgIcons(), largeTable());
    }
    return smIcons().PositionOfTagged(tag);
}

QString GetIconKeys(const QString &path) {
    const QString ext = IconExtension(path);
    const int s = smIcons().PositionOfTagged(ext);
    const QString smallKey = s ? smIcons().Key(s) : AddSmallIcon(path);
    const int l = lgIcons().PositionOfTagged(ext);
    const QString largeKey = l ? lgIcons().Key(l) : AddLargeIcon(path);
    return smallKey + "," + largeKey;
}

bool IsIconCached(const QString &ext) {
    return smIcons().PositionOfTagged(ext) && lgIcons().PositionOfTagged(ext);
}

QIcon ListIcon(int position) {
    QVector<QIcon> &icons = listIcons();
    const int count = std::min(smIcons().Count(), lgIcons().Count());
    if (position < 1 || position > count)
        return QIcon();
    while (icons.size() < count) {
        const int p = int(icons.size()) + 1;
        QIcon icon;
        icon.addPixmap(smIcons().Picture(p));
        icon.addPixmap(lgIcons().Picture(p));
        icons.append(icon);
    }
    return icons.at(position - 1);
}

void RenameProbeFile(const QString &ext) {
    const QString wanted = "tmp." + ext;
    QString &current = ProbeFileName();
    if (current == wanted)
        return;
    const QString folder = AddBackslash(ProgramFolder());
    if (QFile::rename(folder + current, folder + wanted))
        current = wanted;
}

void ClearIconCache() {
    smIcons().Clear();
    lgIcons().Clear();
    smallTable().Clear();
    largeTable().Clear();
    listIcons().clear();
}
