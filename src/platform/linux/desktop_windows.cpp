#include "platform/desktop_windows.h"

#include "platform/linux/ewmh_reader.h"

#include <mutex>

namespace orvane::platform {

namespace {

    class X11DesktopWindows final : public DesktopWindows {
    public:
        explicit X11DesktopWindows(std::string display_name)
            : m_reader(std::move(display_name))
        {
        }

        std::optional<DesktopPoint> pointer_position() override
        {
            std::lock_guard lock(m_mutex);
            if (!m_reader.connect())
                return std::nullopt;
            auto* connection = m_reader.connection();
            XcbReply<xcb_query_pointer_reply_t> reply {
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, m_reader.root()), nullptr)
            };
            if (!reply || !reply->same_screen)
                return std::nullopt;
            return DesktopPoint { reply->root_x, reply->root_y };
        }

        std::uint8_t pointer_buttons() override
        {
            std::lock_guard lock(m_mutex);
            if (!m_reader.connect())
                return 0;
            auto* connection = m_reader.connection();
            XcbReply<xcb_query_pointer_reply_t> reply {
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, m_reader.root()), nullptr)
            };
            if (!reply)
                return 0;
            const auto mask = reply->mask;
            return std::uint8_t((mask & XCB_BUTTON_MASK_1 ? 1 : 0) | (mask & XCB_BUTTON_MASK_2 ? 2 : 0)
                | (mask & XCB_BUTTON_MASK_3 ? 4 : 0));
        }

        std::uint64_t active_window() override
        {
            std::lock_guard lock(m_mutex);
            if (!m_reader.connect())
                return 0;
            return m_reader.cardinal(m_reader.root(), m_reader.atoms().active_window, XCB_ATOM_WINDOW).value_or(0);
        }

        std::optional<ScreenRect> frame_bounds(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (window == 0 || !m_reader.connect())
                return std::nullopt;
            auto area = m_reader.area(xcb_window_t(window));
            if (!area)
                return std::nullopt;
            return area->frame;
        }

        std::uint32_t window_pid(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (window == 0 || !m_reader.connect())
                return 0;
            return m_reader.pid(xcb_window_t(window));
        }

        WindowClass window_class(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (window == 0 || !m_reader.connect())
                return {};
            return m_reader.wm_class(xcb_window_t(window));
        }

    private:
        std::mutex m_mutex;
        EwmhReader m_reader;
    };

}

std::unique_ptr<DesktopWindows> make_linux_desktop_windows(std::string display_name)
{
    return std::make_unique<X11DesktopWindows>(std::move(display_name));
}

}
