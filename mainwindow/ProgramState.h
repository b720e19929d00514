// Program-wide state of the main window layer, and the two ways the program speaks and stops, which
// tests replace so they neither block on a message box nor end the test process.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

// True when the sibling product's stored "Sound" value was exactly "1" at start-up.
bool &SoundOn();

// Shows a message box titled "KAZMO-Zip" with the icon, the text and an OK button.
void ShowMessage(QMessageBox::Icon icon, const QString &text);
using MessageHook = std::function<void(QMessageBox::Icon icon, const QString &text)>;
// Replaces the message box (an empty hook restores it).
void SetMessageHook(MessageHook hook);

// Ends the process at once: no window is closed and no unload handling runs.
void EndProcess();
using EndProcessHook = std::function<void()>;
// Replaces the ending (an empty hook restores it). A hook returns, so callers stop by themselves after.
void SetEndProcessHook(EndProcessHook hook);
