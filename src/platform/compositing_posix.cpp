#include <QGuiApplication>

#include <xcb/xcb.h>

#include <memory>
#include <string_view>

#include "platform/compositing.h"

namespace brimsnap {

// On X11 a compositing manager owns the _NET_WM_CM_S<screen> selection. Other platforms Qt runs
// on here (Wayland, offscreen) always blend.
bool compositing_active() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 =
        gui != nullptr ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return true;
    }
    xcb_connection_t* connection = x11->connection();
    // Screen 0: one X screen spans every monitor on today's desktops.
    constexpr std::string_view name = "_NET_WM_CM_S0";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()),
            nullptr),
        &free);
    if (!atom) {
        return true;
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &free);
    return owner && owner->owner != XCB_NONE;
}

}  // namespace brimsnap
