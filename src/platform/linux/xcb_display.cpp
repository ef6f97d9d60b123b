#include "platform/linux/xcb_display.h"

namespace orvane::platform {

XcbDisplay open_xcb_display(const std::string& name)
{
    int screen_number = 0;
    auto* connection = xcb_connect(name.empty() ? nullptr : name.c_str(), &screen_number);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && iterator.rem; ++i)
        xcb_screen_next(&iterator);
    if (!iterator.data) {
        xcb_disconnect(connection);
        return {};
    }
    return { connection, iterator.data };
}

std::optional<DesktopPoint> query_pointer_position(const XcbDisplay& display)
{
    auto* c = display.connection;
    XcbReply<xcb_query_pointer_reply_t> reply { xcb_query_pointer_reply(c, xcb_query_pointer(c, display.screen->root), nullptr) };
    if (!reply || !reply->same_screen)
        return std::nullopt;
    return DesktopPoint { reply->root_x, reply->root_y };
}

}
