// Program-wide state of the main window layer, and the two ways the program speaks and stops, which
// tests replace so they neither block on a message box nor end the test process.
#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

// The sibling product's stored "Sound" switch at start-up (SoundSwitchOn): the chooser's own sounds.
bool &SoundOn();

// Shows a message box with the icon, title, text and buttons and returns the button pressed (Escape or
// the close box give the box's escape button, as QMessageBox does). Enter presses the default button,
// the box's own choice unless one is given.
QMessageBox::StandardButton AskMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
struct MessageRequest {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};
using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageRequest &request)>;
// Replaces every message box with a scripted answer (an empty hook restores the boxes).
void SetMessageBoxHook(MessageBoxHook hook);

// Shows a message box titled "KAZMO-Zip" with the icon, the text and an OK button.
void ShowMessage(QMessageBox::Icon icon, const QString &text);
using MessageHook = std::function<void(QMessageBox::Icon icon, const QString &text)>;
// Replaces the message boxes with a recorder that answers OK (an empty hook restores them).
void SetMessageHook(MessageHook hook);

// The input box: the entered text, or no value when the user cancelled.
std::optional<QString> AskText(const QString &title, const QString &prompt, const QString &defaultText,
                               QLineEdit::EchoMode echo = QLineEdit::Normal);
using TextHook = std::function<std::optional<QString>(const QString &title, const QString &prompt)>;
void SetTextHook(TextHook hook);

// Shows the dialog modally (QDialog::exec) and returns its result. Tests replace the modal showing with
// a scripted responder that drives the dialog and returns its result (an empty hook restores exec).
int RunModal(QDialog *dialog);
// QDialog::exec, after which the window that had the keys before gets them back: where no window
// manager hands them back, the keyboard would otherwise reach no window at all.
int ExecKeepingKeys(QDialog *dialog);
// How many modal showings (dialogs, message boxes, input boxes) have started so far.
int ModalSessionsStarted();
using ModalHook = std::function<int(QDialog *dialog)>;
void SetModalHook(ModalHook hook);

// Ends the process at once: no window is closed and no unload handling runs.
void EndProcess();
using EndProcessHook = std::function<void()>;
// Replaces the ending (an empty hook restores it). A hook returns, so callers stop by themselves after.
void SetEndProcessHook(EndProcessHook hook);
