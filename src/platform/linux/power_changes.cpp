#include "platform/display_changes.h"

#include <gio/gio.h>

#include <future>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <thread>

namespace orvane::platform {

namespace {

    class PowerWatch final : public DisplayWatch {
    public:
        PowerWatch(GDBusConnection* bus, std::function<void(PowerEvent)> changed)
            : m_bus(bus)
            , m_changed(std::move(changed))
            , m_context(g_main_context_new())
            , m_loop(g_main_loop_new(m_context, FALSE))
        {
            std::promise<void> subscribed;
            auto ready = subscribed.get_future();
            m_thread = std::thread([this, &subscribed] {
                g_main_context_push_thread_default(m_context);
                // Signals are handed to the context that was the thread's
                // default when the subscription was made: this one.
                m_subscription = g_dbus_connection_signal_subscribe(m_bus, "org.freedesktop.login1",
                    "org.freedesktop.login1.Manager", "PrepareForSleep", "/org/freedesktop/login1", nullptr,
                    G_DBUS_SIGNAL_FLAGS_NONE, &PowerWatch::on_signal, this, nullptr);
                std::string session = own_session_path();
                for (const char* member : { "Lock", "Unlock" })
                    m_session_subscriptions.push_back(g_dbus_connection_signal_subscribe(m_bus,
                        "org.freedesktop.login1", "org.freedesktop.login1.Session", member,
                        session.empty() ? nullptr : session.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                        &PowerWatch::on_session_signal, this, nullptr));
                subscribed.set_value();
                g_main_loop_run(m_loop);
                g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
                for (guint id : m_session_subscriptions)
                    g_dbus_connection_signal_unsubscribe(m_bus, id);
                // Lets the unsubscription's own cleanup run before the context goes.
                while (g_main_context_iteration(m_context, FALSE)) {
                }
                g_main_context_pop_thread_default(m_context);
            });
            ready.wait();
        }
        ~PowerWatch() override
        {
            g_main_context_invoke(
                m_context,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                m_loop);
            m_thread.join();
            g_main_loop_unref(m_loop);
            g_main_context_unref(m_context);
            g_object_unref(m_bus);
        }

    private:
        static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* parameters, gpointer self)
        {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
                return;
            gboolean going = FALSE;
            g_variant_get(parameters, "(b)", &going);
            static_cast<PowerWatch*>(self)->m_changed(going ? PowerEvent::suspending : PowerEvent::resumed);
        }

        // The login manager's object for this process's session; empty
        // when it names none (a process outside any session).
        std::string own_session_path()
        {
            GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                "org.freedesktop.login1.Manager", "GetSessionByPID", g_variant_new("(u)", guint32(getpid())),
                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
            if (!reply)
                return {};
            const gchar* path = nullptr;
            g_variant_get(reply, "(&o)", &path);
            std::string out = path ? path : "";
            g_variant_unref(reply);
            return out;
        }

        static void on_session_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
            GVariant*, gpointer self)
        {
            static_cast<PowerWatch*>(self)->m_changed(
                std::string_view(member) == "Lock" ? PowerEvent::session_locked : PowerEvent::session_unlocked);
        }

        GDBusConnection* m_bus;
        std::vector<guint> m_session_subscriptions;
        std::function<void(PowerEvent)> m_changed;
        GMainContext* m_context;
        GMainLoop* m_loop;
        guint m_subscription = 0;
        std::thread m_thread;
    };

}

std::expected<std::unique_ptr<DisplayWatch>, std::string> watch_power_changes(
    std::function<void(PowerEvent)> changed, std::string bus_address)
{
    GError* error = nullptr;
    GDBusConnection* bus = nullptr;
    if (bus_address.empty()) {
        // A connection of our own, so that nothing else's use of the shared
        // system bus connection decides where its signals are dispatched.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (address) {
            bus = g_dbus_connection_new_for_address_sync(address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                    | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
    } else {
        bus = g_dbus_connection_new_for_address_sync(bus_address.c_str(),
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    }
    if (!bus) {
        std::string text = std::string("cannot reach the bus for sleep notices: ")
            + (error ? error->message : "no address");
        if (error)
            g_error_free(error);
        return std::unexpected(text);
    }
    return std::make_unique<PowerWatch>(bus, std::move(changed));
}

}
