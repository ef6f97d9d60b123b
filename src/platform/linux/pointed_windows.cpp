#include "platform/pointed_windows.h"

#include "platform/linux/xcb_display.h"

#include <algorithm>
#include <string_view>
#include <vector>

// The window under a point is the root's child there (a window manager's
// frame, or an unmanaged popup such as a menu), and inside a frame the
// program's window, the one that carries WM_STATE.

namespace orvane::platform {

namespace {

    class XcbPointedWindows final : public PointedWindows {
    public:
        explicit XcbPointedWindows(XcbDisplay display)
            : m_display(display)
        {
            m_wm_state = atom("WM_STATE");
            m_pid = atom("_NET_WM_PID");
            m_type = atom("_NET_WM_WINDOW_TYPE");
            for (auto name : { "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                     "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO",
                     "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DND" })
                m_popup_types.push_back(atom(name));
        }
        ~XcbPointedWindows() override { xcb_disconnect(m_display.connection); }

        std::optional<std::uint64_t> window_at(std::int32_t x, std::int32_t y) override
        {
            auto* c = m_display.connection;
            xcb_window_t root = m_display.screen->root;
            XcbReply<xcb_translate_coordinates_reply_t> hit { xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, root, root, std::int16_t(x), std::int16_t(y)), nullptr) };
            if (!hit || hit->child == XCB_NONE)
                return std::nullopt;
            xcb_window_t top = hit->child;
            if (has_property(top, m_wm_state))
                return top;
            if (auto client = client_below(top, 4))
                return client;
            return top;
        }

        std::optional<std::uint64_t> owner(std::uint64_t window) override
        {
            auto values = property_values(xcb_window_t(window), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
            if (values.empty() || values.front() == XCB_NONE || values.front() == m_display.screen->root)
                return std::nullopt;
            return values.front();
        }

        std::uint32_t process(std::uint64_t window) override
        {
            auto values = property_values(xcb_window_t(window), m_pid, XCB_ATOM_CARDINAL);
            return values.empty() ? 0 : values.front();
        }

        bool has_caption(std::uint64_t window) override
        {
            auto* c = m_display.connection;
            XcbReply<xcb_get_window_attributes_reply_t> attributes { xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr) };
            if (!attributes || attributes->override_redirect)
                return false;
            for (auto type : property_values(xcb_window_t(window), m_type, XCB_ATOM_ATOM))
                if (std::ranges::find(m_popup_types, type) != m_popup_types.end())
                    return false;
            return true;
        }

        std::optional<ScreenRect> bounds(std::uint64_t window) override
        {
            auto* c = m_display.connection;
            XcbReply<xcb_get_geometry_reply_t> geometry { xcb_get_geometry_reply(
                c, xcb_get_geometry(c, xcb_window_t(window)), nullptr) };
            XcbReply<xcb_translate_coordinates_reply_t> origin { xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, xcb_window_t(window), m_display.screen->root, 0, 0), nullptr) };
            if (!geometry || !origin)
                return std::nullopt;
            return ScreenRect { origin->dst_x, origin->dst_y, geometry->width, geometry->height };
        }

    private:
        xcb_atom_t atom(std::string_view name)
        {
            auto* c = m_display.connection;
            XcbReply<xcb_intern_atom_reply_t> reply { xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr) };
            return reply ? reply->atom : XCB_NONE;
        }

        std::vector<std::uint32_t> property_values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
        {
            if (property == XCB_NONE)
                return {};
            auto* c = m_display.connection;
            XcbReply<xcb_get_property_reply_t> reply { xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, property, type, 0, 64), nullptr) };
            if (!reply || reply->format != 32)
                return {};
            auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
            return { values, values + xcb_get_property_value_length(reply.reply) / 4 };
        }

        bool has_property(xcb_window_t window, xcb_atom_t property)
        {
            auto* c = m_display.connection;
            XcbReply<xcb_get_property_reply_t> reply { xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr) };
            return reply && reply->type != XCB_NONE;
        }

        // The first window carrying WM_STATE below `window`, breadth first.
        std::optional<xcb_window_t> client_below(xcb_window_t window, int depth)
        {
            auto* c = m_display.connection;
            std::vector<xcb_window_t> level { window };
            for (int d = 0; d < depth && !level.empty(); ++d) {
                std::vector<xcb_window_t> next;
                for (auto parent : level) {
                    XcbReply<xcb_query_tree_reply_t> tree { xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr) };
                    if (!tree)
                        continue;
                    auto* children = xcb_query_tree_children(tree.reply);
                    for (int i = 0; i < xcb_query_tree_children_length(tree.reply); ++i) {
                        if (has_property(children[i], m_wm_state))
                            return children[i];
                        next.push_back(children[i]);
                    }
                }
                level = std::move(next);
            }
            return std::nullopt;
        }

        XcbDisplay m_display;
        xcb_atom_t m_wm_state = XCB_NONE;
        xcb_atom_t m_pid = XCB_NONE;
        xcb_atom_t m_type = XCB_NONE;
        std::vector<xcb_atom_t> m_popup_types;
    };

}

std::expected<std::unique_ptr<PointedWindows>, std::string> open_pointed_windows(std::string display_name)
{
    auto display = open_xcb_display(display_name);
    if (!display.connection)
        return std::unexpected(std::string("cannot open the display for the window lookups"));
    return std::make_unique<XcbPointedWindows>(display);
}

}
