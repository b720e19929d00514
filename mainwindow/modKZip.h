// modKZip: the file-type icon cache and the icon probe file.
#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QVector>

// The current name of the icon probe file in the program folder ("tmp.com" after start-up).
QString &ProbeFileName();

// The small and the large icon key of the probe file's type, "key,key"; new types are added to both lists.
QString GetIconKeys(const QString &path);
// Adds the type's small icon to smIcons (or its extension to the tag of the image it shares); returns the
// key.
QString AddSmallIcon(const QString &path);
// The same for the large icon and lgIcons.
QString AddLargeIcon(const QString &path);

// The position of the desktop's folder icon in both lists, added the first time it is asked for. Its
// tag holds "/", which no extension can hold.
int FolderIconPosition();

// The extension of a path: the text after the last "." of its last component, "" when it has none.
QString IconExtension(const QString &path);

// One image list: images with a key and a tag, at positions counted from 1.
class ImageList {
public:
    explicit ImageList(int size) : m_size(size) {}
    int Size() const { return m_size; }
    int Count() const { return int(m_images.size()); }
    const QString &Key(int position) const { return m_images.at(position - 1).key; }
    const QString &Tag(int position) const { return m_images.at(position - 1).tag; }
    const QPixmap &Picture(int position) const { return m_images.at(position - 1).picture; }
    // The position of the image with that key; 0 when there is none.
    int PositionOfKey(const QString &key) const;
    // The position of the first image whose tag lists the extension; 0 when there is none.
    int PositionOfTagged(const QString &ext) const;

    int Add(const QString &key, const QString &tag, const QPixmap &picture);
    void AppendToTag(int position, const QString &ext);
    void Clear();

private:
    struct Image {
        QString key;
        QString tag;
        QPixmap picture;
    };
    int m_size;
    QVector<Image> m_images;
    QHash<QString, int> m_byKey;
    QHash<QString, int> m_byExtension;
};

// The two image lists of the main window: 16x16 and 32x32 pictures drawn on black.
ImageList &smIcons();
ImageList &lgIcons();

// The icon of image position p for the list view: the small and the large picture together (null for
// a position without an image).
QIcon ListIcon(int position);

// True when the extension is already in both lists, so a look-up would not ask the shell.
bool IsIconCached(const QString &ext);

// Renames the probe file in the program folder to "tmp." + ext; the name changes only when the file
// was renamed (or already had that name).
void RenameProbeFile(const QString &ext);

// Empties both lists and their icon-number tables (the program never does; tests start afresh).
void ClearIconCache();
