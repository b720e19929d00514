#include "mainwindow/DragOut.h"

#include "mainwindow/DirectSaveX11.h"
#include "mainwindow/DragFolders.h"
#include "mainwindow/ZipListView.h"
#include "session/ArchiveModel.h"
#include "session/ArchiveSession.h"
#include "skin/ProgramState.h"
#include "support/Options.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

bool exists(const QString &path, struct stat &st) {
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isFolder(const QString &path) {
    struct stat st;
    return exists(path, st) && S_ISDIR(st.st_mode);
}

// The bare name of a stored name: a file's last part, a folder row's own folder.
QString bareNameOf(const QString &storedName) {
    QString name = storedName.mid(ArchiveModel::NameStart(storedName));
    if (name.endsWith(u'/'))
        name.chop(1);
    return name;
}

bool inside(const QString &storedName, const DraggedItem &item) {
    return storedName == item.storedName || (item.folder && storedName.startsWith(item.storedName));
}

// The shown rows in the model's own order (the list may show them sorted otherwise).
QVector<int> modelRowsOf(const ZipListView *list, const QVector<int> &shown) {
    QHash<QString, int> rowOf;
    for (int row = 0; row < list->Model()->rowCount(); ++row)
        rowOf.insert(list->Model()->StoredName(row), row);
    QVector<int> rows;
    for (int index : shown)
        if (const auto found = rowOf.constFind(list->StoredName(index)); found != rowOf.cend())
            rows << *found;
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The drag picture: the icons of the first rows, each a little below and right of the one before.
QPixmap dragPicture(const ZipListView *list, const QVector<int> &rows) {
    constexpr int kShown = 3, kStep = 6;
    QList<QPixmap> icons;
    const QAbstractItemView *view = list->CurrentView();
    for (int row : rows) {
        const QIcon icon = list->Model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
        if (!icon.isNull())
            icons << icon.pixmap(view->iconSize().isValid() ? view->iconSize() : QSize(32, 32));
        if (icons.size() == kShown)
            break;
    }
    if (icons.isEmpty())
        return QPixmap();
    QSize size = icons.first().deviceIndependentSize().toSize();
    QPixmap picture(size + QSize(kStep, kStep) * (icons.size() - 1));
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    for (int i = 0; i < icons.size(); ++i)
        painter.drawPixmap(i * kStep, i * kStep, icons[i]);
    return picture;
}

// The Overwrite option's answer for an existing file at target, during one placing.
class ReplaceRule {
public:
    bool operator()(const QString &target) {
        switch (ProgramOptions().overwrite) {
        case Options::Always:
            return true;
        case Options::Never:
            return false;
        default:
            break;
        }
        if (none)
            return false;
        const QMessageBox::StandardButton answer =
            AskMessageBox(QMessageBox::NoIcon, QStringLiteral("KAZMO-Zip"),
                          QStringLiteral("Overwrite %1?").arg(QDir::toNativeSeparators(target)),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        none = answer != QMessageBox::Yes && answer != QMessageBox::No;
        return answer == QMessageBox::Yes;
    }

private:
    bool none = false;
};

// The entries of one drag, extracted at the first request for data and kept for every later one.
class EntryMimeData : public QMimeData {
public:
    EntryMimeData(DragOut &owner, DragPlan plan) : owner(owner), plan(std::move(plan)) {}
    ~EntryMimeData() override = default;

    // A drag that ended with no drop: whatever a target's early request extracted goes.
    void Discard() {
        if (!folder.isEmpty())
            RemovePrivateTree(folder);
        folder.clear();
        urls.clear();
        state = State::Discarded;
    }

    QStringList formats() const override {
        QStringList list{QStringLiteral("text/uri-list"), QLatin1String(kDraggedEntriesFormat)};
        if (DirectSaveAvailable())
            list << QLatin1String(kDirectSaveFormat);
        return list;
    }
    bool hasFormat(const QString &format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override {
        auto *self = const_cast<EntryMimeData *>(this);
        if (format == QLatin1String(kDraggedEntriesFormat))
            return plan.archive.toUtf8();
        if (format == QLatin1String(kDirectSaveFormat))
            return self->directSave();
        if (format != QLatin1String("text/uri-list") || !self->extractOnce())
            return QVariant();
        if (type.id() == QMetaType::QVariantList) {
            QVariantList list;
            for (const QUrl &url : urls)
                list << url;
            return list;
        }
        QByteArray bytes;
        for (const QUrl &url : urls)
            bytes += url.toEncoded() + "\r\n";
        return bytes;
    }

private:
    enum class State { NotYet, Extracting, Done, Failed, Discarded };

    bool extractOnce();
    QByteArray directSave();
    QByteArray saveDirectly();
    std::optional<QString> stage(const QString &parent, QStringList &failed);
    QStringList place(const QString &staging, const QStringList &failed, const QString &target, bool single,
                      const std::function<bool(const QString &)> &mayReplace);
    bool itemCameOut(const DraggedItem &item, const QStringList &failed) const;

    DragOut &owner;
    const DragPlan plan;
    State state = State::NotYet;
    QString folder;
    QList<QUrl> urls;
    std::optional<QByteArray> directSaveAnswer;
    bool directSaving = false;
};

bool EntryMimeData::itemCameOut(const DraggedItem &item, const QStringList &failed) const {
    for (const QString &name : failed)
        if (inside(name, item))
            return false;
    return true;
}

// Extracts every entry with its folders into a staging folder of its own inside parent, so nothing
// half written ever stands where the files are taken from. Shows a progress window with Cancel once
// it has taken a second; no value when cancelled (the staging folder is gone then).
std::optional<QString> EntryMimeData::stage(const QString &parent, QStringList &failed) {
    // The session may have opened another archive since the drag began.
    if (owner.Session().Path() != plan.archive)
        return std::nullopt;
    QTemporaryDir staging(parent + QStringLiteral("/.kazmo-drag-XXXXXX"));
    if (!staging.isValid())
        return std::nullopt;
    const std::optional<QByteArray> password = owner.KnownPassword(plan.archive);
    PasswordSource source;
    if (password)
        source = [password](const QString &) { return password; };

    QElapsedTimer clock;
    clock.start();
    QPointer<QProgressDialog> progress;
    bool cancelled = false;
    const auto goOn = [&](int done, bool) {
        if (!progress && clock.elapsed() >= 1000) {
            progress =
                new QProgressDialog(QStringLiteral("Extracting the dragged entries..."),
                                    QStringLiteral("Cancel"), 0, int(plan.entries.size()), owner.Window());
            progress->setWindowTitle(QStringLiteral("KAZMO-Zip"));
            progress->setMinimumDuration(0);
            progress->setAutoClose(false);
            progress->show();
        }
        if (progress)
            progress->setValue(done);
        QCoreApplication::processEvents();
        cancelled = progress && progress->wasCanceled();
        return !cancelled;
    };
    failed = owner.Session().ExtractEntries(plan.entries, staging.path(), source, goOn);
    delete progress;
    if (cancelled)
        return std::nullopt;
    for (const QString &name : failed)
        if (plan.encrypted.contains(name))
            owner.ForgetPassword(plan.archive);
    staging.setAutoRemove(false);
    return staging.path();
}

// Moves each item that came out whole from the staging folder into target (as target itself for a
// single item); returns the paths placed.
QStringList EntryMimeData::place(const QString &staging, const QStringList &failed, const QString &target,
                                 bool single, const std::function<bool(const QString &)> &mayReplace) {
    QStringList placed;
    for (const DraggedItem &item : plan.items) {
        if (!itemCameOut(item, failed))
            continue;
        QString from = staging + u'/' + item.storedName;
        if (from.endsWith(u'/'))
            from.chop(1);
        const QString to = single ? target : target + u'/' + item.bareName;
        struct stat st;
        if (exists(from, st) && PlaceTree(from, to, mayReplace))
            placed << to;
    }
    return placed;
}

bool EntryMimeData::extractOnce() {
    // A request that comes while the extraction runs (its progress window lets events through) gets no
    // data rather than a second extraction.
    if (state != State::NotYet)
        return state == State::Done;
    state = State::Extracting;
    const QString dragFolder = owner.Folders().NewDragFolder();
    QStringList failed;
    const std::optional<QString> staging = dragFolder.isEmpty() ? std::nullopt : stage(dragFolder, failed);
    if (!staging) {
        RemovePrivateTree(dragFolder);
        state = State::Failed;
        return false;
    }
    folder = dragFolder;
    const QStringList placed = place(*staging, failed, folder, false, [](const QString &) { return false; });
    RemovePrivateTree(*staging);
    for (const QString &path : placed)
        urls << QUrl::fromLocalFile(path);
    state = urls.isEmpty() ? State::Failed : State::Done;
    return state == State::Done;
}

// The target wrote where it wants the files: "S" once they are there, "F" when the address is no
// local folder (the target may take the files another way), "E" when extracting failed.
QByteArray EntryMimeData::directSave() {
    if (directSaveAnswer)
        return *directSaveAnswer;
    // As for the addresses: a request while the extraction runs starts none of its own.
    if (directSaving)
        return QByteArray();
    directSaving = true;
    const QByteArray answer = saveDirectly();
    directSaving = false;
    if (answer != "F")
        directSaveAnswer = answer;
    return answer;
}

QByteArray EntryMimeData::saveDirectly() {
    const std::optional<QString> address = DirectSaveAddress();
    const QUrl url(address.value_or(QString()));
    const QString host = url.host();
    const bool local = url.scheme() == u"file" &&
                       (host.isEmpty() || host == u"localhost" || host == QSysInfo::machineHostName());
    const QString target = QDir::cleanPath(url.path());
    const QString targetFolder = QFileInfo(target).path();
    if (!local || !url.isValid() || target.isEmpty() || !isFolder(targetFolder))
        return "F";
    const bool single = plan.items.size() == 1;
    QStringList failed;
    const std::optional<QString> staging = stage(targetFolder, failed);
    if (!staging)
        return "E";
    ReplaceRule rule;
    const QStringList placed = place(*staging, failed, single ? target : targetFolder, single,
                                     [&rule](const QString &path) { return rule(path); });
    RemovePrivateTree(*staging);
    return failed.isEmpty() && !placed.isEmpty() ? "S" : "E";
}

} // namespace

bool PlaceTree(const QString &from, const QString &to,
               const std::function<bool(const QString &)> &mayReplace) {
    struct stat source, there;
    if (!exists(from, source))
        return false;
    const QByteArray f = native(from), t = native(to);
    if (!exists(to, there))
        return ::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0;
    if (S_ISDIR(source.st_mode) && S_ISDIR(there.st_mode)) {
        bool whole = true;
        const QStringList children =
            QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &child : children)
            whole = PlaceTree(from + u'/' + child, to + u'/' + child, mayReplace) && whole;
        return whole;
    }
    // A folder is never replaced by a file, nor a file by a folder: both stay as they are.
    if (S_ISDIR(source.st_mode) || S_ISDIR(there.st_mode) || !mayReplace(to))
        return true;
    return std::rename(f.constData(), t.constData()) == 0;
}

DragOut::DragOut(ArchiveSession &session, ZipListView *list, DragFolders &folders, QWidget *window)
    : QObject(window), session(session), list(list), folders(folders), window(window) {
    list->SetDragStarter([this] { Start(); });
}

DragPlan DragOut::PlanSelection() const {
    DragPlan plan;
    plan.archive = session.Path();
    const ArchiveModel &model = session.Model();
    const QVector<int> rows = modelRowsOf(list, list->SelectedItems());
    QStringList selected;
    for (int row : rows)
        selected << model.StoredName(row);
    for (const QString &stored : selected) {
        const DraggedItem item{stored, bareNameOf(stored), stored.endsWith(u'/')};
        const bool withinAnother = std::any_of(selected.cbegin(), selected.cend(), [&](const QString &other) {
            return other != stored && other.endsWith(u'/') && stored.startsWith(other);
        });
        if (!withinAnother && !item.bareName.isEmpty())
            plan.items << item;
    }
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString stored = model.StoredName(row);
        if (std::any_of(plan.items.cbegin(), plan.items.cend(),
                        [&](const DraggedItem &item) { return inside(stored, item); })) {
            plan.entries << stored;
            if (model.IsEncrypted(row))
                plan.encrypted << stored;
        }
    }
    return plan;
}

std::optional<QByteArray> DragOut::KnownPassword(const QString &archive) const {
    const auto found = passwords.constFind(archive);
    return found == passwords.cend() ? std::nullopt : std::optional<QByteArray>(*found);
}

// The masked box the program asks every password in; Cancel remembers nothing.
bool DragOut::askPassword(const QString &archive, const QString &entry) {
    const std::optional<QString> password =
        AskText(QStringLiteral("KAZMO-Zip"), QStringLiteral("Password for %1:").arg(entry), QString(),
                QLineEdit::Password);
    if (!password)
        return false;
    passwords.insert(archive, password->toLocal8Bit());
    return true;
}

void DragOut::Start() {
    DragPlan plan = PlanSelection();
    if (plan.items.isEmpty() || plan.archive.isEmpty())
        return;
    // Nothing is asked once a drop is under way: the password comes first, and the drag with the next
    // press.
    if (!plan.encrypted.isEmpty() && !KnownPassword(plan.archive)) {
        askPassword(plan.archive, plan.encrypted.first());
        return;
    }
    const QPixmap picture = dragPicture(list, modelRowsOf(list, list->SelectedItems()));
    const QString proposed = plan.items.first().bareName;
    QPointer<EntryMimeData> data = new EntryMimeData(*this, std::move(plan));
    // Qt keeps the drag until the target has taken its data, which may be after exec has returned.
    auto *drag = new QDrag(list);
    drag->setMimeData(data);
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    }
    // The property goes on the window that owns the drag, which exists once the drag has begun.
    if (DirectSaveAvailable())
        QTimer::singleShot(0, this, [proposed] { ProposeDirectSaveName(proposed); });
    if (drag->exec(Qt::CopyAction, Qt::CopyAction) == Qt::IgnoreAction && data)
        data->Discard();
}
