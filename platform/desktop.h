// The desktop's "open": a document handed to the application the desktop has for its type, a web
// address to the browser, a mailto: address to the mail program.
#pragma once

#include <QString>

namespace desktop {

// Starts the desktop's opener (xdg-open, found on PATH) detached with the document as its one
// argument, never through a shell. A path is passed as an absolute path; an address must carry a
// scheme (http:, https:, mailto:, file:). Returns whether the opener was started; what it does then
// is not watched.
bool OpenDocument(const QString &pathOrUrl);

} // namespace desktop
