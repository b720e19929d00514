// The real program on a virtual X server deletes entries of an archive made by `zip`: two entries
// clicked in the list, the Delete key, the question answered Yes. `unzip -Z1` then lacks exactly those
// entries, `unzip -t` accepts the archive, and the list shows the one entry left.
#include "mainwindow/frmKZipLayout.h"
#include "tests/e2e/E2eHarness.h"

#include <QDir>
#include <QProcess>

namespace {

// True when some pixel of the box differs from the colour.
bool anyOtherThan(const QImage &shot, const QRect &box, QColor colour) {
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (shot.pixelColor(x, y) != colour)
                return true;
    return false;
}

QStringList storedNames(const QString &archive) {
    const int code = kztest::runTool("unzip", {"-tq", archive}, QDir::rootPath()).exitCode;
    if (code != 0)
        return {QStringLiteral("unzip -t failed with %1").arg(code)};
    return QString::fromLocal8Bit(kztest::runTool("unzip", {"-Z1", archive}, QDir::rootPath()).output)
        .split('\n', Qt::SkipEmptyParts);
}

} // namespace

class EndToEndDelete : public QObject {
    Q_OBJECT
    kze2e::Session x;
    QRect list;

    // One large icon a column, the first entry's icon at the list's top left.
    QRect iconBox(int k) const { return QRect(list.left() + 30 + 80 * k, list.top() + 4, 20, 28); }

private slots:
    void init() {
        if (const QString why = kze2e::runUnavailable(true); !why.isEmpty())
            QSKIP(qPrintable(why));
        MainLayout l = DesignLayout(15);
        LayoutPass(l, 1024, 768);
        list =
            QRect(qRound(l.lvZip.left), qRound(l.lvZip.top), qRound(l.lvZip.width), qRound(l.lvZip.height));
    }
    void cleanup() { x.stop(); }

    void deleteKeyAndYes() {
        QTemporaryDir work;
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            kztest::writeFile(work.filePath(QLatin1String(name)), QByteArray("text of ") + name + "\n");
        QVERIFY(kztest::runTool("zip", {"-q", "backup.zip", "a.txt", "b.txt", "c.txt"}, work.path()));
        const QString archive = work.filePath("backup.zip");
        QVERIFY(x.startServer("1024x768"));
        QVERIFY(x.startProgram(KAZMO_ZIP, {archive}));
        QVERIFY(kze2e::waitFor([&] { return anyOtherThan(x.screenshot(), iconBox(2), Qt::white); }));

        x.clickAt(iconBox(1).center());
        kze2e::run("xdotool",
                   {"mousemove", QString::number(iconBox(2).center().x()),
                    QString::number(iconBox(2).center().y()), "keydown", "ctrl", "click", "1", "keyup",
                    "ctrl"},
                   x.display);
        x.key("Delete");
        const QString box = x.waitForWindow("^KAZMO-Zip$");
        QVERIFY2(!box.isEmpty(), "no question came up");
        QVERIFY(box != x.window);
        x.key("alt+y");

        QVERIFY(kze2e::waitFor([&] { return storedNames(archive) == QStringList{"a.txt"}; }));
        // The list shows the one entry left and nothing where the second was.
        QVERIFY(kze2e::waitFor([&] {
            const QImage shot = x.screenshot();
            return anyOtherThan(shot, iconBox(0), Qt::white) && !anyOtherThan(shot, iconBox(1), Qt::white);
        }));
    }
};

KZ_TEST_MAIN(EndToEndDelete)
#include "test_e2e_delete.moc"
