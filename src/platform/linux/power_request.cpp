#include "platform/power_request.h"
#include "platform/linux/glib_errors.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

namespace orvane::platform {

namespace {

    constexpr int call_timeout_ms = 2000;

    // A connection of our own: an inhibit lasts as long as the connection
    // that asked for it, whatever else the process does with the shared one.
    std::expected<GDBusConnection*, std::string> connect(GBusType type, const std::string& address)
    {
        GError* error = nullptr;
        gchar* found = address.empty() ? g_dbus_address_get_for_bus_sync(type, nullptr, &error)
                                       : g_strdup(address.c_str());
        if (!found)
            return std::unexpected("no bus address: " + take_error(error, "no answer"));
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(found,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(found);
        if (!bus)
            return std::unexpected("cannot reach the bus: " + take_error(error, "no answer"));
        return bus;
    }

    void drop(GDBusConnection*& bus)
    {
        if (!bus)
            return;
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        bus = nullptr;
    }

    class LinuxPowerRequest final : public PowerRequest {
    public:
        LinuxPowerRequest(std::string reason, std::string session_address, std::string system_address)
            : m_reason(std::move(reason))
            , m_session_address(std::move(session_address))
            , m_system_address(std::move(system_address))
        {
        }
        ~LinuxPowerRequest() override
        {
            (void)set_display(false);
            (void)set_system(false);
        }

        std::expected<void, std::string> set(PowerKind kind, bool on) override
        {
            switch (kind) {
            case PowerKind::system:
                return set_system(on);
            case PowerKind::display:
                return set_display(on);
            case PowerKind::none:
                break;
            }
            return {};
        }

    private:
        // The screen saver's idle inhibit keeps the display from blanking.
        std::expected<void, std::string> set_display(bool on)
        {
            if (on == (m_display_bus != nullptr))
                return {};
            if (!on) {
                GVariant* reply = g_dbus_connection_call_sync(m_display_bus, "org.freedesktop.ScreenSaver",
                    "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "UnInhibit",
                    g_variant_new("(u)", m_cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
                    nullptr);
                if (reply)
                    g_variant_unref(reply);
                // Closing the connection ends the inhibit in any case.
                drop(m_display_bus);
                return {};
            }
            auto bus = connect(G_BUS_TYPE_SESSION, m_session_address);
            if (!bus)
                return std::unexpected(bus.error());
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(*bus, "org.freedesktop.ScreenSaver",
                "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
                g_variant_new("(ss)", "Orvane", m_reason.c_str()), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
            if (!reply) {
                GDBusConnection* failed = *bus;
                drop(failed);
                return std::unexpected("screen saver inhibit: " + take_error(error, "no answer"));
            }
            g_variant_get(reply, "(u)", &m_cookie);
            g_variant_unref(reply);
            m_display_bus = *bus;
            return {};
        }

        // The login manager's sleep inhibitor lasts while its descriptor is open.
        std::expected<void, std::string> set_system(bool on)
        {
            if (on == (m_sleep_fd >= 0))
                return {};
            if (!on) {
                ::close(m_sleep_fd);
                m_sleep_fd = -1;
                return {};
            }
            auto bus = connect(G_BUS_TYPE_SYSTEM, m_system_address);
            if (!bus)
                return std::unexpected(bus.error());
            GError* error = nullptr;
            GUnixFDList* fds = nullptr;
            GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(*bus, "org.freedesktop.login1",
                "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
                g_variant_new("(ssss)", "sleep", "Orvane", m_reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
                G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &fds, nullptr, &error);
            GDBusConnection* done = *bus;
            drop(done);
            if (!reply) {
                if (fds)
                    g_object_unref(fds);
                return std::unexpected("sleep inhibit: " + take_error(error, "no answer"));
            }
            gint32 index = -1;
            g_variant_get(reply, "(h)", &index);
            g_variant_unref(reply);
            int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
            if (fds)
                g_object_unref(fds);
            if (fd < 0)
                return std::unexpected(std::string("sleep inhibit: no descriptor in the answer"));
            m_sleep_fd = fd;
            return {};
        }

        std::string m_reason;
        std::string m_session_address;
        std::string m_system_address;
        GDBusConnection* m_display_bus = nullptr;
        guint32 m_cookie = 0;
        int m_sleep_fd = -1;
    };

}

std::unique_ptr<PowerRequest> make_linux_power_request(
    std::string reason, std::string session_bus_address, std::string system_bus_address)
{
    return std::make_unique<LinuxPowerRequest>(
        std::move(reason), std::move(session_bus_address), std::move(system_bus_address));
}

}
