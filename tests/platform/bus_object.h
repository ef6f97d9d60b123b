#pragma once

// One object served on the session bus under a well-known name, on a
// connection of its own (apart from the one under test), for the fakes of
// the bus services a test talks to.

#include <gio/gio.h>

#include <string>
#include <thread>

namespace orvane::testing {

class BusObject {
public:
    // A serving object answers on a thread of its own; a hung one holds its
    // name but never runs the loop its calls are queued on.
    enum class Serving { answers, hangs };

    // `introspection` holds one interface; `vtable` and `data` outlive the object.
    BusObject(const std::string& bus_name, const char* path, const char* introspection,
        const GDBusInterfaceVTable* vtable, void* data, Serving serving = Serving::answers)
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        g_main_context_push_thread_default(m_context);
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        m_connection = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        g_dbus_connection_register_object(m_connection, path, node->interfaces[0], vtable, data, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", bus_name.c_str(), 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            m_owned = result == 1; // the primary owner
            g_variant_unref(reply);
        }
        g_main_context_pop_thread_default(m_context);
        if (serving == Serving::answers)
            m_thread = std::thread([this] {
                g_main_context_push_thread_default(m_context);
                g_main_loop_run(m_loop);
                g_main_context_pop_thread_default(m_context);
            });
    }

    ~BusObject()
    {
        g_main_loop_quit(m_loop);
        if (m_thread.joinable())
            m_thread.join();
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    BusObject(const BusObject&) = delete;
    BusObject& operator=(const BusObject&) = delete;

    bool owned() const { return m_owned; }

private:
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_connection = nullptr;
    std::thread m_thread;
    bool m_owned = false;
};

}
