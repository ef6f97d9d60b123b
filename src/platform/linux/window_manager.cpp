#include "platform/window_manager.h"

#include "platform/linux/xcb_display.h"

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::platform {

namespace {

    template<class Reply> using Freed = XcbReply<Reply>;

    // EWMH: the source of a request; 2 is a pager, which window managers
    // obey without their focus-stealing prevention. Our own windows are only
    // brought forward on a user's request (tray, hotkey, second start), so
    // that is what it is.
    constexpr std::uint32_t k_source_pager = 2;
    constexpr std::uint32_t k_state_remove = 0;
    constexpr std::uint32_t k_state_add = 1;
    // ICCCM WM_STATE: WithdrawnState, IconicState.
    constexpr std::uint32_t k_withdrawn_state = 0;
    constexpr std::uint32_t k_iconic_state = 3;

    class X11WindowManager final : public WindowManager {
    public:
        explicit X11WindowManager(std::string display_name)
            : m_display_name(std::move(display_name))
        {
        }
        ~X11WindowManager() override
        {
            if (m_display.connection)
                xcb_disconnect(m_display.connection);
        }

        void activate(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return;
            std::uint32_t time = server_time();
            std::uint32_t current = cardinal(root(), m_atoms.active_window, XCB_ATOM_WINDOW).value_or(0);
            send_to_root(xcb_window_t(window), m_atoms.active_window, { k_source_pager, time, current, 0, 0 });
            xcb_flush(m_display.connection);
        }

        std::expected<void, std::string> set_topmost_noactivate(std::uint64_t window, const ScreenRect& rect) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected())
                return std::unexpected(std::string("set_topmost_noactivate: the display cannot be reached"));
            if (window == 0)
                return std::unexpected(std::string("set_topmost_noactivate: no window"));
            auto id = xcb_window_t(window);
            // A managed window changes state through the window manager; one
            // whose map is still pending is read from its property when the
            // window manager takes it. Both are sent: which one applies depends
            // on how far the map got.
            add_state_property(id, m_atoms.state_above);
            send_to_root(id, m_atoms.wm_state, { k_state_add, m_atoms.state_above, 0, 1, 0 });
            ScreenRect shorter = rect;
            shorter.height = rect.height > 1 ? rect.height - 1 : rect.height;
            configure(id, shorter);
            auto cookie = configure(id, rect);
            if (auto* error = xcb_request_check(m_display.connection, cookie)) {
                int code = error->error_code;
                std::free(error);
                return std::unexpected("set_topmost_noactivate: configure failed (X error " + std::to_string(code) + ")");
            }
            return {};
        }

        void unmap(std::uint64_t window) override { request(window, xcb_unmap_window); }

        void remap(std::uint64_t window) override { request(window, xcb_map_window); }

        void move_resize(std::uint64_t window, const ScreenRect& rect) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return;
            configure(xcb_window_t(window), rect);
            xcb_flush(m_display.connection);
        }

        // A WM_TRANSIENT_FOR of the root names the window a transient of its
        // group (ICCCM's group transient), which the group leader the toolkit
        // gives every window of ours ties to all of them.
        void keep_over_own_windows(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return;
            xcb_window_t parent = root();
            xcb_change_property(m_display.connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window),
                XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parent);
            xcb_flush(m_display.connection);
        }

        void set_taskbar_entry(std::uint64_t window, bool shown) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return;
            send_to_root(xcb_window_t(window), m_atoms.wm_state,
                { shown ? k_state_remove : k_state_add, m_atoms.state_skip_taskbar, 0, 1, 0 });
            xcb_flush(m_display.connection);
        }

        void set_theme_variant(std::uint64_t window, ThemeVariant variant) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return;
            auto id = xcb_window_t(window);
            if (variant == ThemeVariant::none) {
                xcb_delete_property(m_display.connection, id, m_atoms.theme_variant);
            } else {
                const char* text = variant == ThemeVariant::dark ? "dark" : "light";
                xcb_change_property(m_display.connection, XCB_PROP_MODE_REPLACE, id, m_atoms.theme_variant,
                    m_atoms.utf8_string, 8, std::uint32_t(std::strlen(text)), text);
            }
            xcb_flush(m_display.connection);
        }

        bool minimized(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return false;
            auto id = xcb_window_t(window);
            if (cardinal(id, m_atoms.icccm_state, m_atoms.icccm_state) == k_iconic_state)
                return true;
            for (auto atom : cardinals(id, m_atoms.wm_state, XCB_ATOM_ATOM, 32))
                if (atom == m_atoms.state_hidden)
                    return true;
            return false;
        }

        bool taken_in(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return false;
            // The window manager sets the state as it manages a window and
            // erases it when the window is withdrawn.
            auto id = xcb_window_t(window);
            return cardinal(id, m_atoms.icccm_state, m_atoms.icccm_state).value_or(k_withdrawn_state) != k_withdrawn_state;
        }

        std::optional<ScreenRect> outer_rect(std::uint64_t window) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return std::nullopt;
            auto* c = m_display.connection;
            auto id = xcb_window_t(window);
            Freed<xcb_get_geometry_reply_t> geometry { xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr) };
            if (!geometry)
                return std::nullopt;
            Freed<xcb_translate_coordinates_reply_t> origin {
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root(), 0, 0), nullptr)
            };
            if (!origin)
                return std::nullopt;
            auto extents = cardinals(id, m_atoms.frame_extents, XCB_ATOM_CARDINAL, 4);
            std::int32_t left = 0, right = 0, top = 0, bottom = 0;
            if (extents.size() == 4) {
                left = std::int32_t(extents[0]);
                right = std::int32_t(extents[1]);
                top = std::int32_t(extents[2]);
                bottom = std::int32_t(extents[3]);
            }
            return ScreenRect { origin->dst_x - left, origin->dst_y - top,
                std::uint32_t(geometry->width + left + right), std::uint32_t(geometry->height + top + bottom) };
        }

        std::optional<ScreenRect> work_area() override
        {
            std::lock_guard lock(m_mutex);
            if (!connected())
                return std::nullopt;
            std::uint32_t desktop = cardinal(root(), m_atoms.current_desktop, XCB_ATOM_CARDINAL).value_or(0);
            auto areas = cardinals(root(), m_atoms.workarea, XCB_ATOM_CARDINAL, 4 * (desktop + 1));
            if (areas.size() < 4 * (desktop + 1))
                return std::nullopt;
            auto* area = &areas[4 * desktop];
            return ScreenRect { std::int32_t(area[0]), std::int32_t(area[1]), area[2], area[3] };
        }

        bool active_window_fullscreen() override
        {
            std::lock_guard lock(m_mutex);
            if (!connected())
                return false;
            auto active = cardinal(root(), m_atoms.active_window, XCB_ATOM_WINDOW).value_or(0);
            if (active == 0)
                return false;
            for (auto atom : cardinals(active, m_atoms.wm_state, XCB_ATOM_ATOM, 32))
                if (atom == m_atoms.state_fullscreen)
                    return true;
            return false;
        }

        std::vector<ScreenRect> windows_above(std::uint64_t window, std::size_t limit) override
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return {};
            auto* c = m_display.connection;
            // The child of the root that holds the window: its frame under a
            // window manager. The root's children come bottom to top.
            xcb_window_t top = xcb_window_t(window);
            for (int depth = 0; depth < 32; ++depth) {
                Freed<xcb_query_tree_reply_t> up { xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr) };
                if (!up)
                    return {};
                if (up->parent == root() || up->parent == XCB_WINDOW_NONE)
                    break;
                top = up->parent;
            }
            Freed<xcb_query_tree_reply_t> tree { xcb_query_tree_reply(c, xcb_query_tree(c, root()), nullptr) };
            if (!tree)
                return {};
            auto* children = xcb_query_tree_children(tree.reply);
            int count = xcb_query_tree_children_length(tree.reply);
            int at = count;
            for (int i = 0; i < count; ++i)
                if (children[i] == top)
                    at = i;
            std::vector<ScreenRect> above; // nearest first
            for (int i = at + 1; i < count && above.size() < limit; ++i) {
                Freed<xcb_get_window_attributes_reply_t> attributes {
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr)
                };
                if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
                    || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                    continue;
                Freed<xcb_get_geometry_reply_t> geometry {
                    xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr)
                };
                if (geometry && geometry->width > 0 && geometry->height > 0)
                    above.push_back({ geometry->x, geometry->y, geometry->width, geometry->height });
            }
            return above;
        }

    private:
        struct Atoms {
            xcb_atom_t active_window = 0;
            xcb_atom_t wm_state = 0;
            xcb_atom_t state_above = 0;
            xcb_atom_t state_skip_taskbar = 0;
            xcb_atom_t state_hidden = 0;
            xcb_atom_t state_fullscreen = 0;
            xcb_atom_t icccm_state = 0;
            xcb_atom_t frame_extents = 0;
            xcb_atom_t workarea = 0;
            xcb_atom_t current_desktop = 0;
            xcb_atom_t theme_variant = 0;
            xcb_atom_t utf8_string = 0;
            xcb_atom_t timestamp = 0;
        };

        xcb_window_t root() const { return m_display.screen->root; }

        // One request about `window` that needs no answer; errors ignored.
        void request(std::uint64_t window, xcb_void_cookie_t (*call)(xcb_connection_t*, xcb_window_t))
        {
            std::lock_guard lock(m_mutex);
            if (!connected() || window == 0)
                return;
            call(m_display.connection, xcb_window_t(window));
            xcb_flush(m_display.connection);
        }

        bool connected()
        {
            if (m_display.connection && !xcb_connection_has_error(m_display.connection))
                return true;
            if (m_display.connection)
                xcb_disconnect(m_display.connection);
            m_display = open_xcb_display(m_display_name);
            m_time_window = 0;
            if (!m_display.connection)
                return false;
            m_atoms = Atoms {
                .active_window = atom("_NET_ACTIVE_WINDOW"),
                .wm_state = atom("_NET_WM_STATE"),
                .state_above = atom("_NET_WM_STATE_ABOVE"),
                .state_skip_taskbar = atom("_NET_WM_STATE_SKIP_TASKBAR"),
                .state_hidden = atom("_NET_WM_STATE_HIDDEN"),
                .state_fullscreen = atom("_NET_WM_STATE_FULLSCREEN"),
                .icccm_state = atom("WM_STATE"),
                .frame_extents = atom("_NET_FRAME_EXTENTS"),
                .workarea = atom("_NET_WORKAREA"),
                .current_desktop = atom("_NET_CURRENT_DESKTOP"),
                .theme_variant = atom("_GTK_THEME_VARIANT"),
                .utf8_string = atom("UTF8_STRING"),
                .timestamp = atom("_ORVANE_TIMESTAMP"),
            };
            return true;
        }

        xcb_atom_t atom(const char* name)
        {
            auto* c = m_display.connection;
            Freed<xcb_intern_atom_reply_t> reply {
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr)
            };
            return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }

        std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint32_t count)
        {
            auto* c = m_display.connection;
            Freed<xcb_get_property_reply_t> reply {
                xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, count), nullptr)
            };
            if (!reply || reply->format != 32)
                return {};
            auto* values = static_cast<std::uint32_t*>(xcb_get_property_value(reply.reply));
            int length = xcb_get_property_value_length(reply.reply) / 4;
            return std::vector<std::uint32_t>(values, values + length);
        }

        std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
        {
            auto values = cardinals(window, property, type, 1);
            if (values.empty())
                return std::nullopt;
            return values[0];
        }

        void send_to_root(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data)
        {
            xcb_client_message_event_t event {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = type;
            std::memcpy(event.data.data32, data.data(), sizeof(event.data.data32));
            xcb_send_event(m_display.connection, 0, root(),
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&event));
        }

        void add_state_property(xcb_window_t window, xcb_atom_t state)
        {
            auto states = cardinals(window, m_atoms.wm_state, XCB_ATOM_ATOM, 32);
            for (auto present : states)
                if (present == state)
                    return;
            states.push_back(state);
            xcb_change_property(m_display.connection, XCB_PROP_MODE_REPLACE, window, m_atoms.wm_state, XCB_ATOM_ATOM,
                32, std::uint32_t(states.size()), states.data());
        }

        xcb_void_cookie_t configure(xcb_window_t window, const ScreenRect& rect)
        {
            std::uint32_t values[] = { std::uint32_t(rect.x), std::uint32_t(rect.y), rect.width, rect.height };
            return xcb_configure_window_checked(m_display.connection, window,
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        }

        // The server's current time, as a user time for the activation: the
        // time stamp of a property change on a window of our own. 0 (the
        // "current time" of the protocol) when no answer comes within 200 ms.
        std::uint32_t server_time()
        {
            auto* c = m_display.connection;
            if (m_time_window == 0) {
                m_time_window = xcb_generate_id(c);
                std::uint32_t values[] = { 1, XCB_EVENT_MASK_PROPERTY_CHANGE };
                xcb_create_window(c, XCB_COPY_FROM_PARENT, m_time_window, root(), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
            }
            xcb_change_property(c, XCB_PROP_MODE_APPEND, m_time_window, m_atoms.timestamp, XCB_ATOM_STRING, 8, 0, "");
            xcb_flush(c);
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (std::chrono::steady_clock::now() < until) {
                while (auto* event = xcb_poll_for_event(c)) {
                    std::uint32_t time = 0;
                    bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                        && reinterpret_cast<xcb_property_notify_event_t*>(event)->window == m_time_window;
                    if (found)
                        time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
                    std::free(event);
                    if (found)
                        return time;
                }
                if (xcb_connection_has_error(c))
                    return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return 0;
        }

        std::string m_display_name;
        std::mutex m_mutex;
        XcbDisplay m_display;
        Atoms m_atoms;
        xcb_window_t m_time_window = 0;
    };

}

std::unique_ptr<WindowManager> make_linux_window_manager(std::string display_name)
{
    return std::make_unique<X11WindowManager>(std::move(display_name));
}

}
