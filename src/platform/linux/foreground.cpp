#include "platform/foreground.h"

#include "platform/linux/stop_signal.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace orvane::platform {

namespace {

    struct Connection {
        xcb_connection_t* c = nullptr;
        xcb_window_t root = 0;
        ~Connection()
        {
            if (c)
                xcb_disconnect(c);
        }
    };

    std::expected<void, std::string> connect(Connection& connection)
    {
        int screen_number = 0;
        connection.c = xcb_connect(nullptr, &screen_number);
        if (!connection.c || xcb_connection_has_error(connection.c))
            return std::unexpected(std::string("cannot connect to the X display"));
        auto it = xcb_setup_roots_iterator(xcb_get_setup(connection.c));
        for (int i = 0; i < screen_number && it.rem; ++i)
            xcb_screen_next(&it);
        connection.root = it.data->root;
        return {};
    }

    xcb_atom_t atom(xcb_connection_t* c, const char* name)
    {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // The property's bytes; empty when it is missing or the window is gone.
    std::string property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr);
        std::string value;
        // The value's length is in bytes already, whatever its format.
        if (reply && reply->format != 0)
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                std::size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }

    std::uint32_t first_card32(const std::string& bytes)
    {
        std::uint32_t value = 0;
        if (bytes.size() >= 4)
            std::memcpy(&value, bytes.data(), 4);
        return value;
    }

    class X11Identity final : public WindowIdentity {
    public:
        std::expected<void, std::string> open()
        {
            if (auto made = connect(m_x); !made)
                return made;
            m_active = atom(m_x.c, "_NET_ACTIVE_WINDOW");
            m_pid = atom(m_x.c, "_NET_WM_PID");
            m_name = atom(m_x.c, "_NET_WM_NAME");
            m_utf8 = atom(m_x.c, "UTF8_STRING");
            return {};
        }
        WindowHandle foreground_window() override
        {
            std::lock_guard lock(m_mutex);
            return first_card32(property(m_x.c, m_x.root, m_active, XCB_ATOM_WINDOW));
        }
        std::uint32_t window_pid(WindowHandle window) override
        {
            std::lock_guard lock(m_mutex);
            return window ? first_card32(property(m_x.c, xcb_window_t(window), m_pid, XCB_ATOM_CARDINAL)) : 0;
        }
        std::string window_title(WindowHandle window) override
        {
            std::lock_guard lock(m_mutex);
            if (!window)
                return {};
            auto title = property(m_x.c, xcb_window_t(window), m_name, m_utf8);
            if (title.empty())
                title = property(m_x.c, xcb_window_t(window), XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            return title;
        }
        bool window_exists(WindowHandle window) override
        {
            std::lock_guard lock(m_mutex);
            if (!window)
                return false;
            auto cookie = xcb_get_window_attributes(m_x.c, xcb_window_t(window));
            xcb_generic_error_t* error = nullptr;
            auto* reply = xcb_get_window_attributes_reply(m_x.c, cookie, &error);
            bool exists = reply && !error;
            std::free(reply);
            std::free(error);
            return exists;
        }

    private:
        std::mutex m_mutex; // one request at a time on the shared connection
        Connection m_x;
        xcb_atom_t m_active = 0, m_pid = 0, m_name = 0, m_utf8 = 0;
    };

    class X11ForegroundWatch final : public ForegroundWatch {
    public:
        X11ForegroundWatch(std::unique_ptr<Connection> x, xcb_atom_t active, std::function<void(WindowHandle)> changed)
            : m_x(std::move(x))
            , m_active(active)
            , m_thread([this, changed = std::move(changed)] { run(changed); })
        {
        }
        ~X11ForegroundWatch() override
        {
            m_stop.raise();
            m_thread.join();
        }

    private:
        void run(const std::function<void(WindowHandle)>& changed)
        {
            int fd = xcb_get_file_descriptor(m_x->c);
            while (true) {
                while (auto* event = xcb_poll_for_event(m_x->c)) {
                    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                        if (notify->atom == m_active) {
                            auto window = first_card32(property(m_x->c, m_x->root, m_active, XCB_ATOM_WINDOW));
                            if (window)
                                changed(window);
                        }
                    }
                    std::free(event);
                }
                if (xcb_connection_has_error(m_x->c) || !m_stop.wait_readable(fd))
                    return;
            }
        }

        std::unique_ptr<Connection> m_x;
        xcb_atom_t m_active;
        StopSignal m_stop;
        std::thread m_thread;
    };

}

std::optional<std::filesystem::path> process_image_path(std::uint32_t pid)
{
    if (pid == 0)
        return std::nullopt;
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return std::nullopt;
    return path;
}

std::expected<std::unique_ptr<ForegroundWatch>, std::string> watch_foreground(std::function<void(WindowHandle)> changed)
{
    auto x = std::make_unique<Connection>();
    if (auto made = connect(*x); !made)
        return std::unexpected(made.error());
    auto active = atom(x->c, "_NET_ACTIVE_WINDOW");
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x->c, x->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x->c);
    return std::make_unique<X11ForegroundWatch>(std::move(x), active, std::move(changed));
}

std::expected<std::unique_ptr<WindowIdentity>, std::string> make_x11_window_identity()
{
    auto identity = std::make_unique<X11Identity>();
    if (auto opened = identity->open(); !opened)
        return std::unexpected(opened.error());
    return identity;
}

}
