// The names encoding of the open archive: chosen through the session, so every request on the archive
// (listing, extracting, opening, adding, and whatever else goes to the engines) reads names alike.
#include "engine/NameEncodings.h"
#include "session/ArchiveSession.h"
#include "support/NameEncodingStore.h"

void ArchiveSession::SetPath(const QString &archive) {
    path = archive;
    useRememberedNameEncoding();
}

void ArchiveSession::useRememberedNameEncoding() {
    if (!path.isEmpty())
        SetArchiveNameEncoding(path, RememberedNameEncoding(path));
}

QString ArchiveSession::NameEncoding() const {
    return path.isEmpty() ? QString() : ArchiveNameEncoding(path);
}

void ArchiveSession::SetNameEncoding(const QString &encoding) {
    if (path.isEmpty())
        return;
    SetArchiveNameEncoding(path, encoding);
    RememberNameEncoding(path, encoding);
}
