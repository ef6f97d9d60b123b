// The display and power watch in the real program under a window manager
// on a screen of two RandR monitors: a monitor taken away and given back
// runs the display policy once and rebuilds the helper windows, a dock that
// holds a card is left for the retry, a monitor gone for good is a new
// configuration; the login manager's sleep, wake and lock, on a bus of the
// test's own, run the power steps in their order.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/program_support.h"
#include "capture/x_server.h"
#include "log_lines.h"
#include "needs.h"
#include "platform/fakes.h"
#include "platform/private_bus.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    using testing::poll;

    struct HealDesk {
        testing::XServer server { 1600, 600, { { "A", 0, 0, 800, 600 }, { "B", 800, 0, 800, 600 } }, true };
        testing::ScratchFolder home;

        fs::path data() const { return home.path() / "data" / "com.quenlow.orvane"; }
        void write_settings(nlohmann::json record)
        {
            record["save_dir"] = (home.path() / "shots").string();
            fs::create_directories(data());
            std::ofstream(data() / "settings.json") << record.dump();
        }
        // The diagnostic log's messages, without their time stamps.
        std::vector<std::string> lines() const
        {
            std::ifstream in(home.path() / "tmp" / ("orvane-" + std::to_string(::getuid())) / "orvane-geom.log");
            std::vector<std::string> out;
            for (std::string line; std::getline(in, line);)
                out.push_back(testing::log_message(line));
            return out;
        }
        std::vector<std::string> with(std::string_view part) const { return testing::lines_holding(lines(), part); }
        bool wait_line(std::string_view part, std::chrono::milliseconds bound) const
        {
            return poll([&] { return !with(part).empty(); }, bound);
        }
        // Where the first line holding `part` stands in the log; -1 when none.
        long index_of(std::string_view part) const
        {
            auto all = lines();
            for (std::size_t i = 0; i < all.size(); ++i)
                if (all[i].find(part) != std::string::npos)
                    return long(i);
            return -1;
        }
        int xrandr(const std::string& arguments) const
        {
            return std::system(("DISPLAY=" + server.name() + " xrandr " + arguments).c_str());
        }
        std::string dump() const
        {
            std::string text;
            for (const auto& line : lines())
                text += line + "\n";
            return text;
        }
    };

    TEST(DisplayHealX11, AMonitorOffAndOnHealsOnceAndOneGoneForGoodIsANewConfiguration)
    {
        for (auto tool : { "Xvfb", "openbox", "xrandr", "curl" })
            ASSERT_TRUE(testing::tool_available(tool));
        HealDesk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.write_settings({ { "capture_dock", true }, { "feedback_sound", false }, { "auto_clipboard", false } });
        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(program.up(30s));
        // A card in the dock: the dock is shown and holds a shot, so no
        // pass may rebuild it.
        ASSERT_EQ(program.call("capture_full_screen_from_app", "{}"), "200 null");
        ASSERT_TRUE(poll([&] { return program.call("get_dock_full", R"({"id":1})").starts_with("200 "); }, 15s))
            << program.errors();
        ASSERT_TRUE(desk.wait_line("[display-watch] baseline [", 40s)) << desk.dump();
        auto baseline = desk.with("[display-watch] baseline [").front();
        EXPECT_NE(baseline.find("[A (0,0) 800x600@"), std::string::npos) << baseline;
        EXPECT_NE(baseline.find("[B (800,0) 800x600@"), std::string::npos) << baseline;

        // Off, and on again before the 30 s wait for a replacement ends.
        ASSERT_EQ(desk.xrandr("--delmonitor B"), 0);
        ASSERT_TRUE(desk.wait_line("[display-watch] display count dropped (2 -> 1)", 20s)) << desk.dump();
        ASSERT_EQ(desk.xrandr("--setmonitor B 800/200x600/150+800+0 none"), 0);
        ASSERT_TRUE(desk.wait_line("[display-watch] settled back to baseline", 30s)) << desk.dump();
        EXPECT_FALSE(desk.wait_line("[display-watch] config changed", 0ms)) << desk.dump();
        ASSERT_TRUE(desk.wait_line("[hard-heal] attempt=0 DONE", 60s)) << desk.dump();
        // The notice's policy thread and the watch's settle both judge the
        // blip; the policy acts once and rate-limits the other.
        EXPECT_EQ(desk.with("→ hard heal").size(), 1u) << desk.dump();
        EXPECT_EQ(desk.with("[hard-heal] requested (#").size(), 1u) << desk.dump();
        EXPECT_FALSE(desk.with("[heal] requested").empty()) << "the notice asks for a soft heal";
        // Idle helpers are made again; the dock is left for the retry, which
        // walks only what was deferred.
        auto done = desk.with("[hard-heal] attempt=0 DONE").front();
        EXPECT_NE(done.find("DONE: rebuilt "), std::string::npos) << done;
        // A helper caught on the screen by the pass (a warm-up's few frames
        // on the glass, which a loaded machine stretches) is in use too, and
        // goes to the retry with the dock.
        std::vector<std::string> deferred;
        for (std::string made : { "overlay", "shot-toast", "flash" }) {
            if (done.find(made) != std::string::npos)
                continue;
            EXPECT_FALSE(desk.with("[hard-heal] '" + made + "' in use — skipped this pass").empty())
                << made << " neither rebuilt nor skipped as in use: " << done;
            deferred.push_back(made);
        }
        EXPECT_EQ(done.find("dock"), std::string::npos) << done;
        EXPECT_NE(done.find("skipped — scheduling retry"), std::string::npos) << done;
        EXPECT_FALSE(desk.with("[hard-heal] 'dock' in use — skipped this pass").empty()
            && desk.with("[hard-heal] 'dock' has pending shots — skipped this pass").empty())
            << desk.dump();
        ASSERT_TRUE(desk.wait_line("[hard-heal] attempt=1 targets=", 20s)) << desk.dump();
        auto retry = desk.with("[hard-heal] attempt=1 targets=").front();
        EXPECT_NE(retry.find("\"dock\""), std::string::npos) << retry;
        for (const auto& made : deferred)
            EXPECT_NE(retry.find("\"" + made + "\""), std::string::npos) << made << " left out of the retry: " << retry;
        EXPECT_TRUE(program.call("get_dock_full", R"({"id":1})").starts_with("200 ")) << "the card survived the heals";

        // Off for good: after the wait the smaller layout is the new
        // baseline, and the rebuild is asked for without the policy.
        ASSERT_EQ(desk.xrandr("--delmonitor B"), 0);
        ASSERT_TRUE(desk.wait_line("[display-watch] config changed", 60s)) << desk.dump();
        auto changed = desk.with("[display-watch] config changed").front();
        EXPECT_NE(changed.find("-> [A (0,0) 800x600@"), std::string::npos) << changed;
        EXPECT_EQ(changed.substr(changed.find("->")).find("[B"), std::string::npos) << changed;
        ASSERT_TRUE(desk.wait_line("[hard-heal] requested (#2)", 5s)) << desk.dump();
        EXPECT_EQ(desk.with("→ hard heal").size(), 1u) << desk.dump();
        EXPECT_EQ(program.quit(20s), 0) << program.errors();
    }

    // The login manager on a bus of the test's own: it owns its name,
    // answers which session the program is in, and sends the sleep and
    // session notices.
    class LoginManagerStandIn {
    public:
        static constexpr const char* session_path = "/org/freedesktop/login1/session/c1";

        explicit LoginManagerStandIn(const std::string& address)
            : m_context(g_main_context_new())
        {
            std::promise<void> ready;
            auto up = ready.get_future();
            m_thread = std::thread([this, address, &ready] {
                g_main_context_push_thread_default(m_context);
                m_bus = connect(address);
                if (m_bus && own_name() && serve())
                    m_up = true;
                ready.set_value();
                while (!m_stop.load())
                    g_main_context_iteration(m_context, TRUE);
                if (m_bus && m_object)
                    g_dbus_connection_unregister_object(m_bus, m_object);
                while (g_main_context_iteration(m_context, FALSE)) {
                }
                g_main_context_pop_thread_default(m_context);
            });
            up.wait();
        }
        ~LoginManagerStandIn()
        {
            m_stop.store(true);
            g_main_context_wakeup(m_context);
            m_thread.join();
            if (m_bus)
                g_object_unref(m_bus);
            if (m_info)
                g_dbus_node_info_unref(m_info);
            g_main_context_unref(m_context);
        }

        bool up() const { return m_up; }
        bool asked() const { return m_asked.load(); }
        void sleep(bool going) { emit(m_bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "PrepareForSleep", g_variant_new("(b)", going)); }
        void session(const char* member, const char* path = session_path)
        {
            emit(m_bus, path, "org.freedesktop.login1.Session", member, nullptr);
        }

        static GDBusConnection* connect(const std::string& address)
        {
            return g_dbus_connection_new_for_address_sync(address.c_str(),
                GDBusConnectionFlags(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        }
        static void emit(GDBusConnection* bus, const char* path, const char* interface, const char* member,
            GVariant* parameters)
        {
            g_dbus_connection_emit_signal(bus, nullptr, path, interface, member, parameters, nullptr);
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }

    private:
        bool own_name()
        {
            GVariant* owned = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            if (owned)
                g_variant_unref(owned);
            return owned != nullptr;
        }
        bool serve()
        {
            m_info = g_dbus_node_info_new_for_xml("<node><interface name='org.freedesktop.login1.Manager'>"
                                                  "<method name='GetSessionByPID'><arg type='u' direction='in'/>"
                                                  "<arg type='o' direction='out'/></method></interface></node>",
                nullptr);
            static const GDBusInterfaceVTable table = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer self) {
                    static_cast<LoginManagerStandIn*>(self)->m_asked.store(true);
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", session_path));
                },
                nullptr, nullptr, {}
            };
            m_object = g_dbus_connection_register_object(
                m_bus, "/org/freedesktop/login1", m_info->interfaces[0], &table, this, nullptr, nullptr);
            return m_object != 0;
        }

        GMainContext* m_context;
        GDBusConnection* m_bus = nullptr;
        GDBusNodeInfo* m_info = nullptr;
        guint m_object = 0;
        bool m_up = false;
        std::atomic<bool> m_asked { false }, m_stop { false };
        std::thread m_thread;
    };

    TEST(DisplayHealX11, SleepWakeAndLockOfTheLoginManagerRunThePowerStepsInOrder)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "dbus-daemon" })
            ASSERT_TRUE(testing::tool_available(tool));
        testing::PrivateSessionBus system_bus(false);
        ASSERT_TRUE(system_bus.started());
        LoginManagerStandIn manager(system_bus.address());
        ASSERT_TRUE(manager.up());
        HealDesk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.write_settings({ { "feedback_sound", false } });
        testing::Program program(
            desk.server.name(), desk.home.path(), { "DBUS_SYSTEM_BUS_ADDRESS=" + system_bus.address() });
        ASSERT_TRUE(program.up(30s));
        ASSERT_TRUE(poll([&] { return manager.asked(); }, 30s)) << "the program never asked for its session";
        // The lock's subscriptions follow the answer.
        std::this_thread::sleep_for(1s);

        // Notices the program must not take: a sleep from a sender that is
        // not the login manager, a lock of another session.
        auto* impostor = LoginManagerStandIn::connect(system_bus.address());
        ASSERT_NE(impostor, nullptr);
        LoginManagerStandIn::emit(impostor, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "PrepareForSleep", g_variant_new("(b)", TRUE));
        g_object_unref(impostor);
        manager.session("Lock", "/org/freedesktop/login1/session/other");
        std::this_thread::sleep_for(500ms);

        manager.sleep(true);
        ASSERT_TRUE(desk.wait_line("[power] WM_POWERBROADCAST ev=0x0004", 5s)) << desk.dump();
        // Asleep: the secrets lock, but nothing is healed before the wake.
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(desk.with("[heal] requested").empty()) << desk.dump();
        manager.sleep(false);
        ASSERT_TRUE(desk.wait_line("[heal] attempt=0 DONE (all windows cycled)", 30s)) << desk.dump();
        long asleep = desk.index_of("ev=0x0004"), awake = desk.index_of("ev=0x0007"),
             requested = desk.index_of("[heal] requested"), start = desk.index_of("[heal] attempt=0 START");
        EXPECT_LT(asleep, awake);
        EXPECT_LT(awake, requested);
        EXPECT_LT(requested, start) << desk.dump();
        EXPECT_EQ(desk.with("ev=0x0004").size(), 1u) << "only the login manager's own notice counts";

        manager.session("Lock");
        ASSERT_TRUE(desk.wait_line("[power] session locked", 5s)) << desk.dump();
        manager.session("Unlock");
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(desk.with("[power] session locked").size(), 1u) << "another session's lock counted";
        EXPECT_TRUE(desk.with("[power] watch unavailable").empty()) << desk.dump();
        EXPECT_EQ(program.quit(20s), 0) << program.errors();
    }

}
}
