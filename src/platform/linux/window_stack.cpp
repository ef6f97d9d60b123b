#include "platform/window_stack.h"

#include "platform/linux/xcb_display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace orvane::platform {

namespace {

    template<class T> struct Freed {
        T* p = nullptr;
        ~Freed() { std::free(p); }
        T* operator->() const { return p; }
        explicit operator bool() const { return p != nullptr; }
    };

    class XWindowStack final : public WindowStack {
    public:
        explicit XWindowStack(std::string display_name)
            : m_display_name(std::move(display_name))
        {
        }
        ~XWindowStack() override
        {
            if (m_connection)
                xcb_disconnect(m_connection);
        }

        std::expected<std::vector<TopWindow>, std::string> top_windows() override
        {
            std::lock_guard lock(m_mutex);
            if (auto connected = connect(); !connected)
                return std::unexpected(connected.error());
            auto stacking = windows_of(m_root, m_atoms.client_list_stacking);
            if (stacking.empty())
                stacking = root_children();
            std::vector<TopWindow> windows;
            windows.reserve(stacking.size());
            auto own_pid = std::uint32_t(getpid());
            // The lists run bottom to top.
            for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
                TopWindow window;
                window.id = *it;
                auto pid = cardinals(*it, m_atoms.wm_pid, XCB_ATOM_CARDINAL);
                window.process_id = pid.size() == 1 ? pid[0] : 0;
                window.own = window.process_id == own_pid;
                window.shown = shown(*it);
                read_rects(*it, window);
                windows.push_back(window);
            }
            return windows;
        }

    private:
        struct Atoms {
            xcb_atom_t client_list_stacking = XCB_NONE;
            xcb_atom_t frame_extents = XCB_NONE;
            xcb_atom_t wm_pid = XCB_NONE;
            xcb_atom_t wm_state = XCB_NONE;
            xcb_atom_t state_hidden = XCB_NONE;
        };

        std::expected<void, std::string> connect()
        {
            if (m_connection && xcb_connection_has_error(m_connection)) {
                xcb_disconnect(m_connection);
                m_connection = nullptr;
            }
            if (m_connection)
                return {};
            auto opened = open_xcb_display(m_display_name);
            if (!opened.connection)
                return std::unexpected("cannot open the X display to list its windows");
            m_connection = opened.connection;
            m_root = opened.screen->root;
            m_atoms.client_list_stacking = atom("_NET_CLIENT_LIST_STACKING");
            m_atoms.frame_extents = atom("_NET_FRAME_EXTENTS");
            m_atoms.wm_pid = atom("_NET_WM_PID");
            m_atoms.wm_state = atom("_NET_WM_STATE");
            m_atoms.state_hidden = atom("_NET_WM_STATE_HIDDEN");
            return {};
        }

        xcb_atom_t atom(std::string_view name)
        {
            Freed<xcb_intern_atom_reply_t> reply { xcb_intern_atom_reply(m_connection,
                xcb_intern_atom(m_connection, 0, std::uint16_t(name.size()), name.data()), nullptr) };
            return reply ? reply->atom : XCB_NONE;
        }

        std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
        {
            Freed<xcb_get_property_reply_t> reply { xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 16384), nullptr) };
            if (!reply || reply->format != 32)
                return {};
            auto* values = static_cast<std::uint32_t*>(xcb_get_property_value(reply.p));
            int count = xcb_get_property_value_length(reply.p) / 4;
            return { values, values + count };
        }

        std::vector<std::uint32_t> windows_of(xcb_window_t window, xcb_atom_t property)
        {
            return cardinals(window, property, XCB_ATOM_WINDOW);
        }

        std::vector<std::uint32_t> root_children()
        {
            Freed<xcb_query_tree_reply_t> tree { xcb_query_tree_reply(
                m_connection, xcb_query_tree(m_connection, m_root), nullptr) };
            if (!tree)
                return {};
            auto* children = xcb_query_tree_children(tree.p);
            return { children, children + xcb_query_tree_children_length(tree.p) };
        }

        bool shown(xcb_window_t window)
        {
            Freed<xcb_get_window_attributes_reply_t> attributes { xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr) };
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                return false;
            for (auto state : cardinals(window, m_atoms.wm_state, XCB_ATOM_ATOM))
                if (state == m_atoms.state_hidden)
                    return false;
            return true;
        }

        void read_rects(xcb_window_t window, TopWindow& into)
        {
            Freed<xcb_get_geometry_reply_t> geometry { xcb_get_geometry_reply(
                m_connection, xcb_get_geometry(m_connection, window), nullptr) };
            Freed<xcb_translate_coordinates_reply_t> origin { xcb_translate_coordinates_reply(
                m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr) };
            if (!geometry || !origin)
                return;
            into.client = { origin->dst_x, origin->dst_y, origin->dst_x + geometry->width,
                origin->dst_y + geometry->height };
            into.frame = into.client;
            auto extents = cardinals(window, m_atoms.frame_extents, XCB_ATOM_CARDINAL);
            if (extents.size() == 4) {
                // left, right, top, bottom
                into.frame.left -= std::int32_t(extents[0]);
                into.frame.right += std::int32_t(extents[1]);
                into.frame.top -= std::int32_t(extents[2]);
                into.frame.bottom += std::int32_t(extents[3]);
            }
        }

        std::string m_display_name;
        std::mutex m_mutex;
        xcb_connection_t* m_connection = nullptr;
        xcb_window_t m_root = XCB_NONE;
        Atoms m_atoms;
    };

}

std::unique_ptr<WindowStack> make_linux_window_stack(std::string display_name)
{
    return std::make_unique<XWindowStack>(std::move(display_name));
}

}
