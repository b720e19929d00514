#include "platform/desktop.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace desktop {

namespace {

// A web or mail address, recognised by a scheme the opener knows; anything else is a path.
bool isAddress(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"file";
}

} // namespace

bool OpenDocument(const QString &pathOrUrl) {
    if (pathOrUrl.isEmpty())
        return false;
    // An absolute path begins with "/" and an address with its scheme, so the opener never mistakes
    // the argument for one of its options.
    const QString argument = isAddress(pathOrUrl) ? pathOrUrl : QFileInfo(pathOrUrl).absoluteFilePath();
    return QProcess::startDetached(QStringLiteral("xdg-open"), {argument});
}

} // namespace desktop
