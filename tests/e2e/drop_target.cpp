// A drop target for the end-to-end tests, standing in for a file manager or a browser: a window at the
// geometry given that takes what is dropped on it.
//   uri OUT X Y W H    copies the files and folders of the dropped addresses into OUT, then writes OUT.done
//   hover OUT X Y W H  asks for the addresses while the drag moves over it, as browsers do (writing what
//                      it got to OUT.hover), and refuses the drop
//   xds OUT X Y W H    takes the drop by the X direct-save protocol with OUT as the folder and writes the
//                      source's answer to OUT.done
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

bool copyTree(const QString &from, const QString &to) {
    const QFileInfo info(from);
    if (!info.isDir() || info.isSymLink())
        return QFile::copy(from, to);
    if (!QDir().mkpath(to))
        return false;
    bool all = true;
    for (const QString &child : QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        all = copyTree(from + '/' + child, to + '/' + child) && all;
    return all;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// The window the drag's source reads and writes the protocol's property on: the drag selection's owner.
xcb_window_t sourceWindow(xcb_connection_t *c) {
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, "XdndSelection")), nullptr);
    const xcb_window_t w = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return w;
}

QByteArray readProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

class Target : public QWidget {
public:
    Target(QString mode, QString out) : mode(std::move(mode)), out(std::move(out)) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent *e) override {
        if (mode == "xds" ? e->mimeData()->hasFormat("XdndDirectSave0") : e->mimeData()->hasUrls())
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *e) override {
        if (mode == "hover") {
            writeFile(out + ".hover", e->mimeData()->data("text/uri-list"));
            e->ignore();
            return;
        }
        e->acceptProposedAction();
    }
    void dropEvent(QDropEvent *e) override {
        e->acceptProposedAction();
        if (mode == "xds") {
            writeFile(out + ".done", directSave(e->mimeData()));
            return;
        }
        QByteArray report;
        for (const QUrl &url : e->mimeData()->urls()) {
            const QString from = url.toLocalFile();
            report += (copyTree(from, out + '/' + QFileInfo(from).fileName()) ? "copied " : "failed ") +
                      QFile::encodeName(from) + '\n';
        }
        writeFile(out + ".done", report);
    }

private:
    // Reads the proposed name, writes the address in OUT in its place, and asks for the protocol's data,
    // which the source gives once it has written the files.
    QByteArray directSave(const QMimeData *data) {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *c = x11->connection();
        const xcb_window_t source = sourceWindow(c);
        const xcb_atom_t name = atom(c, "XdndDirectSave0");
        const QString proposed = QString::fromUtf8(readProperty(c, source, name));
        if (proposed.isEmpty())
            return "no name proposed";
        const QByteArray address = QUrl::fromLocalFile(out + '/' + proposed).toEncoded();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, name, atom(c, "text/plain"), 8,
                            uint32_t(address.size()), address.constData());
        xcb_flush(c);
        return data->data("XdndDirectSave0");
    }

    const QString mode, out;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc != 7)
        return 2;
    Target target(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    target.setWindowTitle("drop target");
    target.setGeometry(atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    target.show();
    return app.exec();
}
