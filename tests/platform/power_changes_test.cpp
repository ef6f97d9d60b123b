#include "platform/display_changes.h"

#include "needs.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::platform {
namespace {

    using namespace std::chrono_literals;

    struct Seen {
        std::mutex mutex;
        std::vector<PowerEvent> events;

        void add(PowerEvent event)
        {
            std::lock_guard lock(mutex);
            events.push_back(event);
        }
        std::vector<PowerEvent> take()
        {
            std::lock_guard lock(mutex);
            return std::exchange(events, {});
        }
        std::vector<PowerEvent> wait_for(std::size_t count)
        {
            auto deadline = std::chrono::steady_clock::now() + 3s;
            while (std::chrono::steady_clock::now() < deadline) {
                {
                    std::lock_guard lock(mutex);
                    if (events.size() >= count)
                        return events;
                }
                std::this_thread::sleep_for(10ms);
            }
            std::lock_guard lock(mutex);
            return events;
        }
    };

    void emit_sleep(GDBusConnection* bus, bool going)
    {
        GError* error = nullptr;
        g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "PrepareForSleep", g_variant_new("(b)", going), &error);
        ASSERT_EQ(error, nullptr) << error->message;
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }

    // The login manager stands in on the test's own bus: a connection that
    // owns its name and sends its sleep notices.
    TEST(PowerChanges, SleepAndWakeNoticesOfTheLoginManager)
    {
        ASSERT_TRUE(testing::session_bus_available());
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(address, nullptr);
        GError* error = nullptr;
        GDBusConnection* manager = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_NE(manager, nullptr) << error->message;
        GVariant* owned = g_dbus_connection_call_sync(manager, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        ASSERT_NE(owned, nullptr) << error->message;
        g_variant_unref(owned);

        Seen seen;
        auto watch = watch_power_changes([&](PowerEvent event) { seen.add(event); }, address);
        ASSERT_TRUE(watch) << watch.error();
        // The bus takes the watch's subscription, and its client learns who
        // owns the manager's name, a moment after the watch is made: wake
        // notices until one arrives say it listens.
        auto deadline = std::chrono::steady_clock::now() + 3s;
        while (seen.wait_for(0).empty() && std::chrono::steady_clock::now() < deadline) {
            emit_sleep(manager, false);
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_FALSE(seen.wait_for(1).empty()) << "the watch never heard the manager";
        std::this_thread::sleep_for(100ms);
        seen.take();
        emit_sleep(manager, true);
        emit_sleep(manager, false);
        EXPECT_EQ(seen.wait_for(2), (std::vector { PowerEvent::suspending, PowerEvent::resumed }));

        watch->reset();
        emit_sleep(manager, true);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(seen.wait_for(2).size(), 2u) << "a dropped watch reports nothing";
        g_object_unref(manager);
    }

    TEST(PowerChanges, UnreachableBusIsAnError)
    {
        auto watch = watch_power_changes([](PowerEvent) {}, "unix:path=/nonexistent/orvane-no-bus");
        ASSERT_FALSE(watch);
        EXPECT_TRUE(watch.error().starts_with("cannot reach the bus for sleep notices: ")) << watch.error();
    }

}
}
