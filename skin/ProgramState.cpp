/*
 * Puts questions, messages and dialogs to the user, and ends the process, through replaceable
 * hooks. A set hook answers in place of the real dialog or exit; an empty one brings the real one
 * back. The hooks, the sound switch and the session counter are state shared by the whole process,
 * without locking.
 */
#include "skin/ProgramState.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QPointer>
#include <cstdlib>

namespace {
MessageBoxHook &messageBoxHook() {
    static MessageBoxHook hook;
    return hook;
}
TextHook &textHook() {
    static TextHook hook;
    return hook;
}
ModalHook &modalHook() {
    static ModalHook hook;
    return hook;
}
// Only ever goes up, and counts sessions answered by a hook too; a direct ExecKeepingKeys call is
// not counted.
int modalSessions = 0;
EndProcessHook &endHook() {
    static EndProcessHook hook;
    return hook;
}
} // namespace

bool &SoundOn() {
    static bool on = false;
    return on;
}

QMessageBox::StandardButton AskMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) {
    ++modalSessions;
    if (messageBoxHook())
        return messageBoxHook()({icon, title, text, buttons});
    QMessageBox box(icon, title, text, buttons, QApplication::activeWindow());
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(ExecKeepingKeys(&box));
}

void SetMessageBoxHook(MessageBoxHook hook) {
    messageBoxHook() = std::move(hook);
}

void ShowMessage(QMessageBox::Icon icon, const QString &text) {
    AskMessageBox(icon, QStringLiteral("KAZMO-Zip"), text, QMessageBox::Ok);
}

void SetMessageHook(MessageHook hook) {
    if (!hook) {
        SetMessageBoxHook({});
        return;
    }
    // This takes the same slot as SetMessageBoxHook, so the later setter wins. Ok is the answer
    // whatever buttons the request offered.
    SetMessageBoxHook([hook = std::move(hook)](const MessageRequest &request) {
        hook(request.icon, request.text);
        return QMessageBox::Ok;
    });
}

std::optional<QString> AskText(const QString &title, const QString &prompt, const QString &defaultText,
                               QLineEdit::EchoMode echo) {
    ++modalSessions;
    if (textHook())
        return textHook()(title, prompt);
    bool ok = false;
    const QString text =
        QInputDialog::getText(QApplication::activeWindow(), title, prompt, echo, defaultText, &ok);
    // Cancelling gives no value, whereas an accepted empty text comes back as an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

void SetTextHook(TextHook hook) {
    textHook() = std::move(hook);
}

int RunModal(QDialog *dialog) {
    ++modalSessions;
    if (modalHook())
        return modalHook()(dialog);
    return ExecKeepingKeys(dialog);
}

int ExecKeepingKeys(QDialog *dialog) {
    // The dialog's event loop may destroy the window that was active before; the QPointer then
    // turns null and the activation is skipped.
    const QPointer<QWidget> before = QApplication::activeWindow();
    const int result = dialog->exec();
    if (before && before->isVisible() && !before->isMinimized())
        before->activateWindow();
    return result;
}

int ModalSessionsStarted() {
    return modalSessions;
}

void SetModalHook(ModalHook hook) {
    modalHook() = std::move(hook);
}

void EndProcess() {
    if (endHook()) {
        endHook()();
        return;
    }
    // Ends at once: no static destructors or atexit handlers run, so whatever must be saved has to
    // be written before this call.
    std::_Exit(0);
}

void SetEndProcessHook(EndProcessHook hook) {
    endHook() = std::move(hook);
}
