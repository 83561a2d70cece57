// SPDX-License-Identifier: MIT
#include "window/window_manager_hints.h"

#include <QGuiApplication>
#include <QWidget>

#if __has_include(<xcb/xcb.h>) && defined(RELAY_HAVE_XCB)
#include <cstdlib>
#include <xcb/xcb.h>
#define RELAY_WINDOW_HINTS_X11 1
#endif

namespace window {

// The words come out as 3, 34, 14, 0, 0. The 3 tells the window manager to heed the second and
// third words, and a bit missing from those withholds that function or decoration.
MotifHints fixedPlaceHints()
{
    return {kHintFunctions | kHintDecorations, kFunctionResize | kFunctionClose,
            kDecorationBorder | kDecorationResizeHandle | kDecorationTitle, 0, 0};
}

void applyMotifHints(QWidget& window, const MotifHints& hints)
{
#ifdef RELAY_WINDOW_HINTS_X11
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    static const char name[] = "_MOTIF_WM_HINTS";
    // Waits for the server's answer. The 0 has the atom made if it does not exist yet, and sizeof
    // name - 1 leaves out the closing null, giving 15 characters.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!reply)
        return;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), atom, atom,
                        32, std::uint32_t(hints.size()), hints.data());
    // xcb queues requests, so without the flush the change could sit in the buffer.
    xcb_flush(connection);
#else
    Q_UNUSED(window);
    Q_UNUSED(hints);
#endif
}

} // namespace window
