// Drives, folders and the process's current folder, as the file lists of the dialogs use them. Drives
// are the mounted volumes, known by their root path; the current drive is the volume that holds the
// process's current directory, and each volume remembers the last folder entered on it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// The error numbers that file and drive failures are reported with (their texts: ErrorText).
namespace FileError {
constexpr int BadFileName = 52;
constexpr int FileNotFound = 53;
constexpr int DeviceIO = 57;
constexpr int FileExists = 58;
constexpr int DiskFull = 61;
constexpr int TooManyFiles = 67;
constexpr int DeviceUnavailable = 68;
constexpr int PermissionDenied = 70;
constexpr int DiskNotReady = 71;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
} // namespace FileError

// The error number for a C library errno value (ENOENT 76, EACCES 70, EIO 57, ENXIO 68, ...).
int ErrorNumberOfErrno(int error);

namespace drives {

struct Volume {
    QString root; // "/" or a mount point such as "/media/usb", never with a trailing "/" but for "/"
    QString name; // the volume's label, empty when it has none
};

// The mounted volumes that are ready and whose root is a folder, "/" first, then by root, as the
// current VolumeSource gives them.
QList<Volume> MountedVolumes();

// The root of the volume that holds the path (the deepest mount point above it).
QString VolumeOf(const QString &path);

// The last folder entered on the volume while it still is a folder, else the volume's root.
QString LastFolderOn(const QString &root);

// What a folder holds: its subfolders and its files (regular files and links to them), names only,
// sorted without regard to letter case. Names beginning with "." are left out, as the desktop's own
// file views do.
struct FolderContents {
    QStringList folders;
    QStringList files;
};
// 0, or the error number of the failure (76 no such folder, 70 access denied, 57 I/O error, ...).
int ReadFolder(const QString &path, FolderContents &contents);

// Makes the folder the process's current directory and its volume's last folder; 0 or an error number.
int EnterFolder(const QString &path);

// The process's current directory.
QString CurrentFolder();

// Creates one folder (its parent must exist); 0, or the error number (58 it exists, 70 access denied,
// 52 a name that cannot be a folder's, 76 no such parent, ...).
int MakeFolder(const QString &path);

// Where the volumes come from: the system's mount table unless another source is put in place.
class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    virtual QList<Volume> volumes() const = 0;
};
// The mounted volumes the system lists, ready ones with a folder as root, "/" first, then by root.
class SystemVolumes : public VolumeSource {
public:
    QList<Volume> volumes() const override;
};
// Puts a source in place of the system's; nullptr goes back to SystemVolumes.
void SetVolumeSource(std::unique_ptr<VolumeSource> source);

// Where folder contents come from: the disk unless another source is put in place. A source may answer
// for some paths and hand the others to ReadFolderFromDisk.
class FolderSource {
public:
    virtual ~FolderSource() = default;
    // 0, or the error number of the failure, as ReadFolder gives it.
    virtual int read(const QString &path, FolderContents &contents) const = 0;
};
class DiskFolders : public FolderSource {
public:
    int read(const QString &path, FolderContents &contents) const override;
};
// Puts a source in place of the disk; nullptr goes back to DiskFolders.
void SetFolderSource(std::unique_ptr<FolderSource> source);
int ReadFolderFromDisk(const QString &path, FolderContents &contents);
// Forgets every volume's last folder.
void ForgetLastFolders();

} // namespace drives
