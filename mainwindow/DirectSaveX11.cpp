/*
 * Passes a file name to the drop target and reads its address back through a window property on
 * the X server, over Qt's own connection. Each call looks up the selection owner anew and keeps
 * nothing between calls. The name has to be proposed once the drag owns the selection, and the
 * address read after the target has answered.
 */
#include "mainwindow/DirectSaveX11.h"

#include <QGuiApplication>

#ifdef KZ_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

xcb_connection_t *connection() {
    if (!DirectSaveAvailable())
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    // The 0 lets the server create a missing atom, so NONE comes back only when the request fails.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window that holds the drag selection while a drag runs: the one the target reads from.
xcb_window_t dragOwner(xcb_connection_t *c) {
    const xcb_atom_t selection = atom(c, "XdndSelection");
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

bool DirectSaveAvailable() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool ProposeDirectSaveName(const QString &name) {
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const xcb_window_t owner = dragOwner(c);
    if (owner == XCB_WINDOW_NONE)
        return false;
    const QByteArray bytes = name.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, atom(c, kDirectSaveFormat), atom(c, "text/plain"), 8,
                        uint32_t(bytes.size()), bytes.constData());
    // The request may sit in the buffer until flushed; true means it was sent, not that the server
    // accepted it.
    xcb_flush(c);
    return true;
}

std::optional<QString> DirectSaveAddress() {
    xcb_connection_t *c = connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t owner = dragOwner(c);
    if (owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // An address longer than 64 KiB is no file address.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, owner, atom(c, kDirectSaveFormat), XCB_GET_PROPERTY_TYPE_ANY, 0, 16384);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    // A missing property still gets a reply, with type NONE and format 0; a null reply means the
    // request failed.
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    // The value need not end in a zero, so its length is passed. Until the target replaces it,
    // this is still the proposed name: a.txt has no file scheme, so saveDirectly answers F.
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

#else

// Without KZ_HAVE_XCB, false here keeps DragOut from offering the format.
bool DirectSaveAvailable() {
    return false;
}
bool ProposeDirectSaveName(const QString &) {
    return false;
}
std::optional<QString> DirectSaveAddress() {
    return std::nullopt;
}

#endif
