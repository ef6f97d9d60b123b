#pragma once

// A notification server on the test's private session bus, served from a
// thread of its own, on a connection apart from the one under test: it
// answers every Notify with the id 41 and keeps what it was sent.

#include "bus_object.h"

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

inline constexpr const char* notifications_introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

struct Received {
    std::string app_name;
    std::string icon;
    std::string summary;
    std::string body;
};

class FakeNotificationServer {
public:
    explicit FakeNotificationServer(std::vector<std::string> capabilities)
        : m_capabilities(std::move(capabilities))
        , m_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications", notifications_introspection,
              &k_vtable, this)
    {
    }

    std::vector<Received> received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakeNotificationServer*>(data);
        std::string_view name = method;
        if (name == "GetCapabilities") {
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
            for (const auto& capability : self->m_capabilities)
                g_variant_builder_add(&list, "s", capability.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
            return;
        }
        if (name == "Notify") {
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                nullptr, nullptr, nullptr);
            {
                std::lock_guard lock(self->m_mutex);
                self->m_received.push_back({ app, icon, summary, body });
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 41u));
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static constexpr GDBusInterfaceVTable k_vtable = { &FakeNotificationServer::on_call, nullptr, nullptr, {} };

    std::vector<std::string> m_capabilities;
    std::mutex m_mutex;
    std::vector<Received> m_received;
    // Last: it stops serving before the records it writes go.
    BusObject m_object;
};

}
