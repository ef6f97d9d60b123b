#include "platform/pointer_confine.h"

#include "platform/linux/xcb_display.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

namespace orvane::platform {

namespace {

    // Four pointer barriers around the rectangle. Each lets motion through
    // inwards only, so a pointer that is inside stays there; the server
    // drops them when our connection closes.
    class XPointerConfine final : public PointerConfine {
    public:
        explicit XPointerConfine(std::string display_name)
            : m_display_name(std::move(display_name))
        {
        }
        ~XPointerConfine() override
        {
            std::lock_guard lock(m_mutex);
            drop_barriers();
            if (m_connection)
                xcb_disconnect(m_connection);
        }

        std::expected<void, std::string> confine(const ScreenEdges& edges) override
        {
            if (edges.width() <= 0 || edges.height() <= 0)
                return std::unexpected("the rectangle to hold the pointer in is empty");
            std::lock_guard lock(m_mutex);
            if (auto connected = connect(); !connected)
                return connected;
            drop_barriers();
            xcb_window_t root = m_screen->root;
            auto l = std::int16_t(std::clamp(edges.left, -32768, 32767));
            auto t = std::int16_t(std::clamp(edges.top, -32768, 32767));
            auto r = std::int16_t(std::clamp(edges.right, -32768, 32767));
            auto b = std::int16_t(std::clamp(edges.bottom, -32768, 32767));
            struct Line {
                std::int16_t x1, y1, x2, y2;
                std::uint32_t passes;
            };
            // A barrier at x stops leftward motion at x and rightward motion at
            // x - 1, so the right and bottom barriers sit on the exclusive edges.
            const std::array<Line, 4> lines { {
                { l, t, l, b, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_X },
                { r, t, r, b, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_X },
                { l, t, r, t, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_Y },
                { l, b, r, b, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_Y },
            } };
            std::array<xcb_void_cookie_t, 4> cookies {};
            for (std::size_t i = 0; i < lines.size(); ++i) {
                m_barriers[i] = xcb_generate_id(m_connection);
                const auto& line = lines[i];
                cookies[i] = xcb_xfixes_create_pointer_barrier_checked(
                    m_connection, m_barriers[i], root, line.x1, line.y1, line.x2, line.y2, line.passes, 0, nullptr);
            }
            m_held = true;
            std::string failure;
            for (auto cookie : cookies) {
                if (auto* error = xcb_request_check(m_connection, cookie)) {
                    failure = "the display refused a pointer barrier (error " + std::to_string(error->error_code) + ")";
                    std::free(error);
                }
            }
            if (!failure.empty()) {
                drop_barriers();
                return std::unexpected(failure);
            }
            m_edges = edges;
            move_inside(edges);
            return {};
        }

        void release() override
        {
            std::lock_guard lock(m_mutex);
            drop_barriers();
        }

        std::optional<ScreenEdges> current() override
        {
            std::lock_guard lock(m_mutex);
            // A lost connection took its barriers with it.
            if (!m_held || !m_connection || xcb_connection_has_error(m_connection))
                return std::nullopt;
            return m_edges;
        }

    private:
        std::expected<void, std::string> connect()
        {
            if (m_connection && xcb_connection_has_error(m_connection)) {
                xcb_disconnect(m_connection);
                m_connection = nullptr;
                m_held = false;
            }
            if (m_connection)
                return {};
            auto opened = open_xcb_display(m_display_name);
            auto* connection = opened.connection;
            if (!connection)
                return std::unexpected("cannot open the X display to hold the pointer");
            // The barrier requests exist from version 5 on, and the server
            // answers them only after the client said which version it speaks.
            auto* version = xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr);
            bool usable = version && version->major_version >= 5;
            std::free(version);
            if (!usable) {
                xcb_disconnect(connection);
                return std::unexpected("the X display has no pointer barriers (XFixes 5)");
            }
            m_connection = connection;
            m_screen = opened.screen;
            return {};
        }

        void drop_barriers()
        {
            if (!m_held || !m_connection)
                return;
            for (auto barrier : m_barriers)
                xcb_xfixes_delete_pointer_barrier(m_connection, barrier);
            sync_with_server();
            m_held = false;
        }

        void sync_with_server()
        {
            std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        }

        // Barriers stop motion across them, not a pointer that already is
        // outside; such a pointer is put on the nearest point inside.
        void move_inside(const ScreenEdges& edges)
        {
            auto* pointer = xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_screen->root), nullptr);
            if (!pointer)
                return;
            int x = pointer->root_x;
            int y = pointer->root_y;
            std::free(pointer);
            int inside_x = std::clamp(x, edges.left, edges.right - 1);
            int inside_y = std::clamp(y, edges.top, edges.bottom - 1);
            if (inside_x == x && inside_y == y)
                return;
            xcb_warp_pointer(m_connection, XCB_NONE, m_screen->root, 0, 0, 0, 0, std::int16_t(inside_x),
                std::int16_t(inside_y));
            sync_with_server();
        }

        std::string m_display_name;
        std::mutex m_mutex;
        xcb_connection_t* m_connection = nullptr;
        xcb_screen_t* m_screen = nullptr;
        std::array<xcb_xfixes_barrier_t, 4> m_barriers {};
        bool m_held = false;
        ScreenEdges m_edges;
    };

}

std::unique_ptr<PointerConfine> make_linux_pointer_confine(std::string display_name)
{
    return std::make_unique<XPointerConfine>(std::move(display_name));
}

}
