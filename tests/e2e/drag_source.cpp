// A file manager's stand-in for the drop tests: a small window at the place given ("x,y") that, dragged
// from with the left button, offers the files named after the place as text/uri-list, as file
// managers do (an argument with "://" as the address it is), and prints the action the drop ended with
// ("dropped 1" for a copy, "dropped 0" when the target refused it).
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(const QStringList &files) : files(files) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0x20, 0x80, 0x20)); }
    void mousePressEvent(QMouseEvent *event) override { pressedAt = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (dragging || !(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        dragging = true;
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << (file.contains(QLatin1String("://")) ? QUrl(file) : QUrl::fromLocalFile(file));
        auto *data = new QMimeData;
        data->setUrls(urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        std::printf("dropped %d\n", int(action));
        std::fflush(stdout);
        dragging = false;
    }

private:
    QStringList files;
    QPoint pressedAt;
    bool dragging = false;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    const QStringList place = arguments.takeFirst().split(u',');
    DragSource window(arguments);
    window.setWindowTitle(QStringLiteral("drag source"));
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(place.value(0).toInt(), place.value(1).toInt(), 120, 80);
    window.show();
    return app.exec();
}
