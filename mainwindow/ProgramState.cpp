/*
 * Keeps the sound flag and the two replaceable hooks in function-local statics, made on first use;
 * ShowMessage() and EndProcess() try their hook before the real action.
 */
#include "mainwindow/ProgramState.h"

#include <cstdlib>

namespace {
MessageHook &messageHook() {
    static MessageHook hook;
    return hook;
}
EndProcessHook &endHook() {
    static EndProcessHook hook;
    return hook;
}
} // namespace

bool &SoundOn() {
    static bool on = false;
    return on;
}

void ShowMessage(QMessageBox::Icon icon, const QString &text) {
    if (messageHook()) {
        messageHook()(icon, text);
        return;
    }
    QMessageBox box(icon, QStringLiteral("KAZMO-Zip"), text, QMessageBox::Ok);
    box.exec();
}

void SetMessageHook(MessageHook hook) {
    messageHook() = std::move(hook);
}

void EndProcess() {
    if (endHook()) {
        endHook()();
        return;
    }
    // Static destructors and atexit handlers are skipped, so unsaved state must be written before
    // this.
    std::_Exit(0);
}

void SetEndProcessHook(EndProcessHook hook) {
    endHook() = std::move(hook);
}
