#include "platform/desktop_windows.h"

#include "platform/linux/xcb_display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace orvane::platform {

namespace {

    template<class Reply> using Freed = XcbReply<Reply>;

    class X11DesktopWindows final : public DesktopWindows {
    public:
        explicit X11DesktopWindows(std::string display_name)
            : m_display_name(std::move(display_name))
        {
        }
        ~X11DesktopWindows() override
        {
            if (m_connection)
                xcb_disconnect(m_connection);
        }

        std::optional<DesktopPoint> pointer_position() override
        {
            std::lock_guard lock(m_mutex);
            if (!connected())
                return std::nullopt;
            Freed<xcb_query_pointer_reply_t> reply {
                xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr)
            };
            if (!reply || !reply->same_screen)
                return std::nullopt;
            return DesktopPoint { reply->root_x, reply->root_y };
        }

        std::uint64_t active_window() override
        {
            std::lock_guard lock(m_mutex);
            if (!connected())
                return 0;
            auto values = cardinals(m_root, m_active_atom, XCB_ATOM_WINDOW, 1);
            return values.empty() ? 0 : values[0];
        }

        std::optional<ScreenRect> frame_bounds(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return std::nullopt;
            auto id = xcb_window_t(window);
            Freed<xcb_get_geometry_reply_t> geometry {
                xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), nullptr)
            };
            Freed<xcb_translate_coordinates_reply_t> origin { xcb_translate_coordinates_reply(
                m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), nullptr) };
            if (!geometry || !origin)
                return std::nullopt;
            // left, right, top, bottom; a window without decoration has none.
            auto extents = cardinals(id, m_frame_extents_atom, XCB_ATOM_CARDINAL, 4);
            std::int64_t left = extents.size() == 4 ? extents[0] : 0;
            std::int64_t right = extents.size() == 4 ? extents[1] : 0;
            std::int64_t top = extents.size() == 4 ? extents[2] : 0;
            std::int64_t bottom = extents.size() == 4 ? extents[3] : 0;
            return ScreenRect { std::int32_t(origin->dst_x - left), std::int32_t(origin->dst_y - top),
                std::uint32_t(geometry->width + left + right), std::uint32_t(geometry->height + top + bottom) };
        }

        std::uint32_t window_pid(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return 0;
            auto values = cardinals(xcb_window_t(window), m_pid_atom, XCB_ATOM_CARDINAL, 1);
            return values.empty() ? 0 : values[0];
        }

    private:
        bool connected()
        {
            if (m_connection && !xcb_connection_has_error(m_connection))
                return true;
            if (m_connection)
                xcb_disconnect(m_connection);
            int screen_number = 0;
            m_connection = xcb_connect(m_display_name.empty() ? nullptr : m_display_name.c_str(), &screen_number);
            if (xcb_connection_has_error(m_connection))
                return false;
            auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
            for (int i = 0; i < screen_number && it.rem; ++i)
                xcb_screen_next(&it);
            m_root = it.data->root;
            m_active_atom = atom("_NET_ACTIVE_WINDOW");
            m_frame_extents_atom = atom("_NET_FRAME_EXTENTS");
            m_pid_atom = atom("_NET_WM_PID");
            return true;
        }

        xcb_atom_t atom(const char* name)
        {
            Freed<xcb_intern_atom_reply_t> reply { xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr) };
            return reply ? reply->atom : XCB_ATOM_NONE;
        }

        // A property of 32-bit values; empty unless it holds at least `count`.
        std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::uint32_t count)
        {
            if (name == XCB_ATOM_NONE)
                return {};
            Freed<xcb_get_property_reply_t> reply { xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, count), nullptr) };
            if (!reply || reply->format != 32 || std::uint32_t(xcb_get_property_value_length(reply.reply)) < count * 4)
                return {};
            auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
            return std::vector<std::uint32_t>(values, values + count);
        }

        std::string m_display_name;
        std::mutex m_mutex;
        xcb_connection_t* m_connection = nullptr;
        xcb_window_t m_root = 0;
        xcb_atom_t m_active_atom = XCB_ATOM_NONE;
        xcb_atom_t m_frame_extents_atom = XCB_ATOM_NONE;
        xcb_atom_t m_pid_atom = XCB_ATOM_NONE;
    };

}

std::unique_ptr<DesktopWindows> make_linux_desktop_windows(std::string display_name)
{
    return std::make_unique<X11DesktopWindows>(std::move(display_name));
}

}
