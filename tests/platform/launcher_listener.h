#pragma once

// A dock's side of the launcher-entry signal on the test's session bus: a
// connection of its own, dispatched in a main context of its own that the
// waits run, so a test reads every update in the order it was sent.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

struct LauncherUpdate {
    std::string app_uri;
    std::string object_path;
    std::set<std::string> keys;
    std::optional<double> progress;
    std::optional<bool> progress_visible;
    std::optional<bool> urgent;
};

class LauncherListener {
public:
    LauncherListener()
        : m_context(g_main_context_new())
    {
        GError* error = nullptr;
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address)
            m_bus = g_dbus_connection_new_for_address_sync(address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                    | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        g_free(address);
        if (!m_bus) {
            m_failure = error ? error->message : "no session bus";
            g_clear_error(&error);
            return;
        }
        g_main_context_push_thread_default(m_context);
        m_subscription = g_dbus_connection_signal_subscribe(m_bus, nullptr, "com.canonical.Unity.LauncherEntry",
            "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &LauncherListener::on_signal, this, nullptr);
        g_main_context_pop_thread_default(m_context);
        // The bus takes a connection's messages in order: once this call is
        // answered, the match rule sent before it is in place.
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (reply)
            g_variant_unref(reply);
        else {
            m_failure = error ? error->message : "the bus did not answer";
            g_clear_error(&error);
        }
    }

    ~LauncherListener()
    {
        if (m_bus) {
            g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
            g_object_unref(m_bus);
        }
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_unref(m_context);
    }

    LauncherListener(const LauncherListener&) = delete;
    LauncherListener& operator=(const LauncherListener&) = delete;

    ::testing::AssertionResult listening() const
    {
        if (m_failure.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "launcher listener: " << m_failure;
    }

    // Runs the listener's dispatch until `done` holds over the updates so
    // far, at most `bound`; true when it held.
    bool wait_until(const std::function<bool(const std::vector<LauncherUpdate>&)>& done,
        std::chrono::milliseconds bound = std::chrono::seconds(5))
    {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done(m_updates)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (!g_main_context_iteration(m_context, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool wait_for_count(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5))
    {
        return wait_until([count](const auto& updates) { return updates.size() >= count; }, bound);
    }

    const std::vector<LauncherUpdate>& updates() const { return m_updates; }

private:
    static void on_signal(GDBusConnection*, const char*, const char* path, const char*, const char*,
        GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<LauncherListener*>(data);
        LauncherUpdate update;
        update.object_path = path;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) {
            self->m_updates.push_back(std::move(update));
            return;
        }
        const char* uri = nullptr;
        GVariantIter* properties = nullptr;
        g_variant_get(parameters, "(&sa{sv})", &uri, &properties);
        update.app_uri = uri;
        const char* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(properties, "{&sv}", &key, &value)) {
            std::string name = key;
            update.keys.insert(name);
            if (name == "progress" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
                update.progress = g_variant_get_double(value);
            else if (name == "progress-visible" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
                update.progress_visible = g_variant_get_boolean(value);
            else if (name == "urgent" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
                update.urgent = g_variant_get_boolean(value);
            g_variant_unref(value);
        }
        g_variant_iter_free(properties);
        self->m_updates.push_back(std::move(update));
    }

    GMainContext* m_context;
    GDBusConnection* m_bus = nullptr;
    guint m_subscription = 0;
    std::string m_failure;
    std::vector<LauncherUpdate> m_updates;
};

}
