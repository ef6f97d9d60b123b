#include "platform/pointer_warp.h"

#include "platform/linux/xcb_display.h"

#include <algorithm>
#include <mutex>

namespace orvane::platform {

namespace {

    class XcbPointerWarp final : public PointerWarp {
    public:
        explicit XcbPointerWarp(XcbDisplay display)
            : m_display(display)
        {
        }
        ~XcbPointerWarp() override { xcb_disconnect(m_display.connection); }

        std::optional<DesktopPoint> position() override
        {
            std::lock_guard lock(m_mutex);
            return query_pointer_position(m_display);
        }

        void move_to(DesktopPoint point) override
        {
            std::lock_guard lock(m_mutex);
            auto* c = m_display.connection;
            // X coordinates are 16-bit; the server keeps the pointer on the screen.
            auto clamp16 = [](std::int32_t v) { return std::int16_t(std::clamp(v, -32768, 32767)); };
            xcb_warp_pointer(c, XCB_NONE, m_display.screen->root, 0, 0, 0, 0, clamp16(point.x), clamp16(point.y));
            XcbReply<xcb_get_input_focus_reply_t> sync { xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr) };
        }

        std::optional<DesktopPoint> client_origin(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            auto* c = m_display.connection;
            XcbReply<xcb_translate_coordinates_reply_t> reply { xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, xcb_window_t(window), m_display.screen->root, 0, 0), nullptr) };
            if (!reply)
                return std::nullopt;
            return DesktopPoint { reply->dst_x, reply->dst_y };
        }

    private:
        std::mutex m_mutex;
        XcbDisplay m_display;
    };

}

std::unique_ptr<PointerWarp> make_linux_pointer_warp(std::string display_name)
{
    auto display = open_xcb_display(display_name);
    if (!display.connection)
        return nullptr;
    return std::make_unique<XcbPointerWarp>(display);
}

}
