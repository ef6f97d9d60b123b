#include "platform/window_shape.h"

#include "platform/linux/xcb_display.h"

#include <xcb/shape.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::platform {

namespace {

    class XcbWindowShape final : public WindowShape {
    public:
        explicit XcbWindowShape(std::string display_name) : m_display_name(std::move(display_name)) {}
        ~XcbWindowShape() override
        {
            if (m_connection)
                xcb_disconnect(m_connection);
        }

        std::expected<void, std::string> set_visible_area(std::uint64_t window, std::span<const ScreenRect> area) override
        {
            std::vector<xcb_rectangle_t> rects;
            rects.reserve(area.size());
            for (const auto& r : area)
                rects.push_back({ std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.width), std::uint16_t(r.height) });
            return combine(window, XCB_SHAPE_SO_SET, rects);
        }

        std::expected<void, std::string> clear_visible_area(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            auto* connection = connect();
            if (!connection)
                return std::unexpected(std::string("no X display for the window shape"));
            // No shape of either kind: the window's own rectangle shows and
            // takes the pointer again. The input shape is set beside the
            // outline, so a window whose outline alone came back would show
            // whole yet let every click through to what lies below it.
            for (auto kind : { XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT }) {
                auto cookie = xcb_shape_mask_checked(
                    connection, XCB_SHAPE_SO_SET, kind, xcb_window_t(window), 0, 0, XCB_NONE);
                if (auto done = finish(connection, cookie); !done)
                    return done;
            }
            return {};
        }

        std::expected<void, std::string> set_faded(std::uint64_t window, bool faded) override
        {
            std::lock_guard lock(m_mutex);
            auto* connection = connect();
            if (!connection)
                return std::unexpected(std::string("no X display for the window's opacity"));
            if (m_opacity == XCB_NONE) {
                constexpr std::string_view name = "_NET_WM_WINDOW_OPACITY";
                std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
                    xcb_intern_atom_reply(connection,
                        xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.data()), nullptr),
                    &std::free);
                if (!reply)
                    return std::unexpected(std::string("the window's opacity cannot be named"));
                m_opacity = reply->atom;
            }
            // The compositor reads the opacity off the window manager's frame
            // as well as off the window itself.
            std::vector<xcb_window_t> windows { xcb_window_t(window) };
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(connection, xcb_query_tree(connection, xcb_window_t(window)), nullptr), &std::free);
            if (tree && tree->parent != tree->root)
                windows.push_back(tree->parent);
            for (auto target : windows) {
                constexpr std::uint32_t clear = 0;
                auto cookie = faded ? xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, target, m_opacity,
                                          XCB_ATOM_CARDINAL, 32, 1, &clear)
                                    : xcb_delete_property_checked(connection, target, m_opacity);
                if (auto done = finish(connection, cookie); !done)
                    return done;
            }
            return {};
        }

    private:
        std::expected<void, std::string> combine(
            std::uint64_t window, std::uint8_t operation, const std::vector<xcb_rectangle_t>& rects)
        {
            std::lock_guard lock(m_mutex);
            auto* connection = connect();
            if (!connection)
                return std::unexpected(std::string("no X display for the window shape"));
            // The pointer follows the outline too: what does not show is not clicked.
            for (auto kind : { XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT }) {
                auto cookie = xcb_shape_rectangles_checked(connection, operation, kind, XCB_CLIP_ORDERING_UNSORTED,
                    xcb_window_t(window), 0, 0, std::uint32_t(rects.size()), rects.data());
                if (auto done = finish(connection, cookie); !done)
                    return done;
            }
            return {};
        }

        std::expected<void, std::string> finish(xcb_connection_t* connection, xcb_void_cookie_t cookie)
        {
            std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
                xcb_request_check(connection, cookie), &std::free);
            if (error)
                return std::unexpected("the window shape was refused (X error " + std::to_string(error->error_code) + ")");
            return {};
        }

        xcb_connection_t* connect()
        {
            if (m_connection && xcb_connection_has_error(m_connection)) {
                xcb_disconnect(m_connection);
                m_connection = nullptr;
            }
            if (!m_connection) {
                auto display = open_xcb_display(m_display_name);
                m_connection = display.connection;
            }
            return m_connection;
        }

        std::string m_display_name;
        std::mutex m_mutex;
        xcb_connection_t* m_connection = nullptr;
        xcb_atom_t m_opacity = XCB_NONE;
    };

}

std::unique_ptr<WindowShape> make_linux_window_shape(std::string display_name)
{
    return std::make_unique<XcbWindowShape>(std::move(display_name));
}

}
