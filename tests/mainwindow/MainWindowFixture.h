// What the main window tests share: a program folder of their own, recorded sounds and messages, and
// an ending that returns instead of ending the test process.
#pragma once

#include "dialogs/frmOptions.h"
#include "platform/display.h"
#include "platform/sound.h"
#include "skin/ProgramState.h"
#include "skin/SkinWidgets.h"
#include "support/Options.h"
#include "support/modTools.h"
#include "tests/common/PlatformFakes.h"
#include "tests/common/QtFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace kztest {

// Records the sound numbers ("10", "04") that would play.
class RecordingSink : public SoundSink {
public:
    QStringList numbers;
    void play(const QString &path) override {
        const auto match = QRegularExpression(QStringLiteral("snd(\\d\\d)\\.wav$")).match(path);
        numbers << (match.hasMatch() ? match.captured(1) : path);
    }
};

// The focus mark: white dots along the top, just inside the control's edge.
inline bool hasFocusMark(QWidget *control) {
    const QImage look = control->grab().toImage();
    for (int x = 2; x < look.width() - 2; ++x)
        for (int y : {2, 3})
            if (look.pixelColor(x, y) == QColor(Qt::white))
                return true;
    return false;
}

struct MainWindowFixture {
    std::unique_ptr<QTemporaryDir> programDir;
    RecordingSink sink;
    QStringList messages; // "critical: text", "warning: text"
    int endCount = 0;

    // A fresh program folder with every sound file, an empty store, and the Play sounds box ticked. The
    // folder's name has capitals, as a user's folder often has.
    void setUp() {
        programDir.reset();
        programDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/Program-XXXXXX"));
        SetProgramFolder(programDir->path());
        for (const char *n : {"02", "03", "04", "10", "11", "13", "14", "15"})
            touch(programDir->filePath(QStringLiteral("snd%1.wav").arg(QLatin1String(n))));
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
             QStringLiteral("/ORVELsoft/registry"))
            .removeRecursively();
        SetSoundSink(&sink);
        sink.numbers.clear();
        messages.clear();
        endCount = 0;
        SetMessageHook([this](QMessageBox::Icon icon, const QString &text) {
            messages << (icon == QMessageBox::Critical  ? QStringLiteral("critical: ")
                         : icon == QMessageBox::Warning ? QStringLiteral("warning: ")
                                                        : QStringLiteral("other: ")) +
                            text;
        });
        SetEndProcessHook([this] { ++endCount; });
        // Commands that open a dialog find it closed at once, as if the user had cancelled it.
        SetModalHook([](QDialog *) { return int(QDialog::Rejected); });
        kztest::UseScreenDepth(24);
        ProgramOptions().playSounds = true;
        ProgramOptions().autoselect = false;
    }

    void tearDown() {
        programDir.reset();
        SetSoundSink(nullptr);
        SetMessageHook({});
        SetEndProcessHook({});
        SetModalHook({});
        SetScreenDepth(nullptr);
    }

    QString path(const QString &name) const { return programDir->filePath(name); }

    // A small file whose content does not matter.
    static void touch(const QString &file) { kztest::writeFile(file, "x"); }
};

// Mouse events go where the window system would send them: to the topmost control under the point
// (bands and pictures let the pointer through to the window).
inline void sendMouse(QWidget *window, QPoint at, QEvent::Type type, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QWidget *target = window->childAt(at);
    if (!target)
        target = window;
    const QPointF local = target->mapFrom(window, QPointF(at));
    QMouseEvent event(type, local, window->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A point of the window where w itself is hit (or, for a band or picture, the window through it): its
// centre, or a corner when a caption covers the centre.
inline QPoint pointOn(QWidget *w) {
    QWidget *window = w->window();
    for (const QPoint p : {w->rect().center(), QPoint(1, 1), QPoint(w->width() - 2, w->height() - 2)}) {
        const QPoint at = w->mapTo(window, p);
        QWidget *hit = window->childAt(at);
        if (hit == w || (!hit && (w == window || w->testAttribute(Qt::WA_TransparentForMouseEvents))))
            return at;
    }
    return w->mapTo(window, w->rect().center());
}

inline void sendMouseMove(QWidget *w) {
    sendMouse(w->window(), pointOn(w), QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
}

inline void sendClick(QWidget *w) {
    const QPoint at = pointOn(w);
    sendMouse(w->window(), at, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w->window(), at, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
}

// A double click as the window system delivers it: press, release, double-click press, release.
inline void sendDoubleClick(QWidget *w) {
    const QPoint at = pointOn(w);
    sendMouse(w->window(), at, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w->window(), at, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    sendMouse(w->window(), at, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w->window(), at, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
}

} // namespace kztest
