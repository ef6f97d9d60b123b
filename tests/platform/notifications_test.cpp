#include "platform/notifications.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include "bus_object.h"
#include "private_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;

    constexpr const char* notifications_introspection = R"(<node>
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

    // A notification server on the test's private session bus, served from a
    // thread of its own, on a connection apart from the one under test.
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
        orvane::testing::BusObject m_object;
    };

    TEST(Notifications, BodyReachesTheServerAsWrittenForEachKindOfServer)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        struct Case {
            std::vector<std::string> capabilities;
            std::string sent_body;
        };
        // A server that reads markup gets the text escaped, so "<b>" shows as
        // typed instead of turning bold; a plain-text server gets it unchanged.
        const Case cases[] = {
            { { "body" }, "Saved <b>1 & 2</b>" },
            { { "body", "body-markup" }, "Saved &lt;b&gt;1 &amp; 2&lt;/b&gt;" },
        };
        for (const auto& c : cases) {
            FakeNotificationServer server(c.capabilities);
            auto notifications = make_linux_notifications("Orvane");
            auto id = notifications->notify({ "Version 2.0.6 is available", "Saved <b>1 & 2</b>", "" });
            ASSERT_TRUE(id) << id.error();
            EXPECT_EQ(*id, 41u);
            auto received = server.received();
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].app_name, "Orvane");
            EXPECT_EQ(received[0].summary, "Version 2.0.6 is available");
            EXPECT_EQ(received[0].body, c.sent_body);
        }
    }

    TEST(Notifications, MissingServerIsAnErrorWithinTheBound)
    {
        ASSERT_TRUE(orvane::testing::private_session_bus());
        auto notifications = make_linux_notifications("Orvane");
        auto start = std::chrono::steady_clock::now();
        auto id = notifications->notify({ "title", "body", "" }, 500ms);
        EXPECT_FALSE(id);
        if (!id) {
            EXPECT_TRUE(id.error().starts_with("notification: ")) << id.error();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }

}
}
