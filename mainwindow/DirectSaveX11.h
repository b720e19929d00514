// The X direct-save protocol (XdndDirectSave0) on the source side. Qt's X11 drag offers any format the
// drag's data names, but it has no call for the window property the protocol reads and writes: the
// file name proposed to the target, replaced by the target with the address where it wants the file.
// The property lies on the window that owns the drag selection (Qt's own), reached through the
// platform's native interface; everything here does nothing off X11.
#pragma once

#include <QString>
#include <optional>

// The protocol's format name, as the drag's data offers it.
inline constexpr char kDirectSaveFormat[] = "XdndDirectSave0";

// Whether the program runs on X11 (the only place the protocol exists).
bool DirectSaveAvailable();
// Proposes the file name on the window that owns the running drag; false when no drag owns one yet.
bool ProposeDirectSaveName(const QString &name);
// The address the target put in place of the name, as it wrote it; no value when there is none.
std::optional<QString> DirectSaveAddress();
