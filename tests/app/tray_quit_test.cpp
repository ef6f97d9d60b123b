// The real program resident in the tray: its menu driven over the session
// bus the way a tray host drives it, its windows watched on the X server.

#include "app/process_support.h"
#include "needs.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string_view>
#include <thread>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    struct VariantUnref {
        void operator()(GVariant* value) const { g_variant_unref(value); }
    };
    using Variant = std::unique_ptr<GVariant, VariantUnref>;

    struct MenuEntry {
        std::int32_t id = 0;
        std::string label;
    };

    // A tray host on the session bus: it finds the status item a process
    // exports, reads the item's menu as a host draws it and sends the
    // host's "clicked" for an entry.
    class TrayHost {
    public:
        struct Item {
            std::string owner; // the unique bus name of the exporting connection
            std::string menu_path;
        };

        TrayHost()
        {
            GError* error = nullptr;
            m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            g_clear_error(&error);
        }
        ~TrayHost()
        {
            if (m_bus)
                g_object_unref(m_bus);
        }
        TrayHost(const TrayHost&) = delete;
        TrayHost& operator=(const TrayHost&) = delete;

        bool connected() const { return m_bus != nullptr; }

        // The status item of process `pid`; nothing while it has none on the bus.
        std::optional<Item> item_of(pid_t pid)
        {
            auto names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ListNames", nullptr, "(as)");
            if (!names)
                return std::nullopt;
            GVariantIter* iter = nullptr;
            const char* name = nullptr;
            g_variant_get(names.get(), "(as)", &iter);
            std::optional<Item> found;
            while (!found && g_variant_iter_next(iter, "&s", &name)) {
                if (name[0] != ':')
                    continue;
                auto owner_pid = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
                std::uint32_t value = 0;
                if (!owner_pid || (g_variant_get(owner_pid.get(), "(u)", &value), pid_t(value) != pid))
                    continue;
                auto path = item_path(name, "/");
                if (!path)
                    continue;
                auto menu = call(name, *path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
                if (!menu)
                    continue;
                GVariant* inner = nullptr;
                g_variant_get(menu.get(), "(v)", &inner);
                Variant held(inner);
                if (g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH))
                    found = Item { name, g_variant_get_string(inner, nullptr) };
            }
            g_variant_iter_free(iter);
            return found;
        }

        // Every entry of the item's menu, submenus included, in menu order.
        std::vector<MenuEntry> menu(const Item& item)
        {
            const char* properties[] = { "label", nullptr };
            auto layout = call(item.owner, item.menu_path, "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii^as)", 0, -1, properties), "(u(ia{sv}av))");
            std::vector<MenuEntry> entries;
            if (!layout)
                return entries;
            Variant root(g_variant_get_child_value(layout.get(), 1));
            collect(root.get(), entries);
            return entries;
        }

        // A click is sent once and waited for as long as a loaded machine may
        // need: sending it again could quit twice.
        bool click(const Item& item, std::int32_t id)
        {
            return call(item.owner, item.menu_path, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()", 10'000)
                != nullptr;
        }

    private:
        // One call with a short bound: some connections of a process never
        // answer introspection, and a poll must not stall on them.
        Variant call(const std::string& destination, const std::string& path, const char* interface,
            const char* method, GVariant* args, const char* reply, int timeout_ms = 500)
        {
            GError* error = nullptr;
            GVariant* result = g_dbus_connection_call_sync(m_bus, destination.c_str(), path.c_str(),
                interface, method, args, G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
            g_clear_error(&error);
            return Variant(result);
        }

        // The first object at or below `path` that implements a status item.
        std::optional<std::string> item_path(const std::string& owner, const std::string& path)
        {
            auto xml = call(owner, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)");
            if (!xml)
                return std::nullopt;
            const char* text = nullptr;
            g_variant_get(xml.get(), "(&s)", &text);
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(text, nullptr);
            if (!node)
                return std::nullopt;
            std::optional<std::string> found;
            if (g_dbus_node_info_lookup_interface(node, "org.kde.StatusNotifierItem"))
                found = path;
            for (GDBusNodeInfo** child = node->nodes; !found && child && *child; ++child)
                found = item_path(owner, (path == "/" ? "" : path) + "/" + (*child)->path);
            g_dbus_node_info_unref(node);
            return found;
        }

        // A layout node is (id, properties, children as variants of nodes).
        static void collect(GVariant* node, std::vector<MenuEntry>& entries)
        {
            std::int32_t id = 0;
            GVariant* properties = nullptr;
            GVariant* children = nullptr;
            g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
            const char* label = nullptr;
            if (g_variant_lookup(properties, "label", "&s", &label))
                entries.push_back({ id, label });
            GVariantIter iter;
            g_variant_iter_init(&iter, children);
            while (GVariant* child = g_variant_iter_next_value(&iter)) {
                Variant boxed(child);
                Variant inner(g_variant_get_variant(child));
                collect(inner.get(), entries);
            }
            g_variant_unref(properties);
            g_variant_unref(children);
        }

        GDBusConnection* m_bus = nullptr;
    };

    std::optional<MenuEntry> quit_entry(const std::vector<MenuEntry>& entries)
    {
        for (const auto& entry : entries)
            if (entry.label == "Quit" || entry.label == "終了")
                return entry;
        return std::nullopt;
    }

    // Every top-level window mapped on the display while the watcher lives,
    // with its owner's process id and title read when the map is reported:
    // a window shown and hidden again at once is still seen.
    class MapWatcher {
    public:
        MapWatcher()
            : m_display(XOpenDisplay(nullptr))
        {
            if (!m_display)
                throw std::runtime_error("no X display");
            // A window may be gone by the time its properties are read.
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            m_pid_atom = XInternAtom(m_display, "_NET_WM_PID", False);
            XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
            XSync(m_display, False);
            m_thread = std::thread([this] { run(); });
        }
        ~MapWatcher()
        {
            m_stop = true;
            m_thread.join();
            XCloseDisplay(m_display);
        }
        MapWatcher(const MapWatcher&) = delete;
        MapWatcher& operator=(const MapWatcher&) = delete;

        // When a window of `pid` titled `title` was first mapped at or after
        // `since`; nothing if it was not.
        std::optional<Clock::time_point> first_map(
            pid_t pid, std::string_view title, Clock::time_point since) const
        {
            std::lock_guard lock(m_mutex);
            for (const auto& seen : m_seen)
                if (seen.pid == pid && seen.title == title && seen.when >= since)
                    return seen.when;
            return std::nullopt;
        }

    private:
        struct Seen {
            pid_t pid;
            std::string title;
            Clock::time_point when;
        };

        void run()
        {
            pollfd watched { ConnectionNumber(m_display), POLLIN, 0 };
            while (!m_stop) {
                while (XPending(m_display)) {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    if (event.type == MapNotify)
                        record(event.xmap.window);
                }
                ::poll(&watched, 1, 50);
            }
        }

        void record(Window window)
        {
            Seen seen { -1, {}, Clock::now() };
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, window, m_pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                    &count, &after, &data)
                    == Success
                && data) {
                if (format == 32 && count == 1)
                    seen.pid = pid_t(*reinterpret_cast<unsigned long*>(data));
                XFree(data);
            }
            char* name = nullptr;
            if (XFetchName(m_display, window, &name) && name) {
                seen.title = name;
                XFree(name);
            }
            std::lock_guard lock(m_mutex);
            m_seen.push_back(std::move(seen));
        }

        Display* m_display;
        Atom m_pid_atom = None;
        std::atomic<bool> m_stop = false;
        mutable std::mutex m_mutex;
        std::vector<Seen> m_seen;
        std::thread m_thread;
    };

    // The main page stores its theme once its first calls are answered,
    // which is after it subscribed to the back end's events: from then on it
    // answers them. (The web view opens the storage file earlier, empty.)
    bool page_listens(const Home& home)
    {
        std::error_code error;
        std::filesystem::directory_iterator files(home.local_data() / "webview" / "localstorage", error);
        if (error)
            return false;
        for (const auto& file : files) {
            if (file.path().extension() != ".localstorage")
                continue;
            auto count = command_output("sqlite3 -readonly '" + file.path().string()
                + "' \"select count(*) from ItemTable where key = 'ui.theme'\" 2>/dev/null");
            if (count == "1\n")
                return true;
        }
        return false;
    }

    void write_settings(const Home& home, bool autostart_quiet)
    {
        std::filesystem::create_directories(home.local_data());
        std::ofstream(home.local_data() / "settings.json")
            << "{\"autostart_quiet\": " << (autostart_quiet ? "true" : "false") << "}\n";
    }

    // The web process serving the pages of `parent`: a child named like it.
    std::optional<pid_t> web_process_of(pid_t parent)
    {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string stat = file_text(entry.path() / "stat");
            auto open = stat.find('(');
            auto close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos)
                continue;
            std::string name = stat.substr(open + 1, close - open - 1);
            pid_t ppid = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent
                && name.starts_with("WebKitWebProces"))
                return std::atoi(entry.path().filename().c_str());
        }
        return std::nullopt;
    }

    // A process stopped while the guard lives and killed with it.
    class Stopped {
    public:
        explicit Stopped(pid_t pid)
            : m_pid(pid)
        {
            ::kill(m_pid, SIGSTOP);
        }
        ~Stopped() { ::kill(m_pid, SIGKILL); }
        Stopped(const Stopped&) = delete;
        Stopped& operator=(const Stopped&) = delete;

    private:
        pid_t m_pid;
    };

    ::testing::AssertionResult can_run()
    {
        if (auto display = testing::display_available(); !display)
            return display;
        return testing::session_bus_available();
    }

    // A start from the desktop's autostart, up to the point where the
    // tray's menu is on the bus and the main page listens.
    //
    // A start with "--autostart": the main window is created hidden, and
    // every map of it from the start on is recorded.
    struct AutostartRun {
        Home home;
        MapWatcher maps; // from before the start: no map of the run is missed
        TrayHost host;
        std::optional<Started> app;
        Clock::time_point started;
        TrayHost::Item item;
        MenuEntry quit;

        // Fails the test (fatally) when a step does not come.
        void start(bool autostart_quiet)
        {
            write_settings(home, autostart_quiet);
            ASSERT_TRUE(host.connected());
            started = Clock::now();
            app.emplace(home, std::vector<std::string> { "--autostart" });
            ASSERT_TRUE(wait_until([&] { return page_listens(home); }, 30s)) << app->error_output();
            std::optional<TrayHost::Item> found;
            ASSERT_TRUE(wait_until([&] { return (found = host.item_of(app->pid())).has_value(); }, 10s))
                << app->error_output();
            item = *found;
            // Each read is bounded, and a busy start can keep the main loop
            // from answering one in time: read until the entry is there.
            std::optional<MenuEntry> entry;
            ASSERT_TRUE(wait_until([&] { return (entry = quit_entry(host.menu(item))).has_value(); }, 10s))
                << "no Quit entry in the tray menu";
            quit = *entry;
        }

        std::filesystem::path marker() const { return home.roaming_data() / "run-marker"; }
        // The main window's first map since `since`.
        std::optional<Clock::time_point> main_shown(Clock::time_point since) const
        {
            return maps.first_map(app->pid(), "Orvane", since);
        }
        std::string log() const { return file_text(home.geometry_log()); }
    };

    TEST(TrayQuit, PageAnswerEndsTheRunWithZeroAndRemovesTheRunMarker)
    {
        ASSERT_TRUE(can_run());
        AutostartRun run;
        ASSERT_NO_FATAL_FAILURE(run.start(true));
        ASSERT_TRUE(std::filesystem::exists(run.marker()));

        ASSERT_TRUE(run.host.click(run.item, run.quit.id));
        EXPECT_EQ(run.app->wait(10s), 0) << run.app->error_output();
        EXPECT_FALSE(std::filesystem::exists(run.marker()));
        // The page's answer ended the run, not the fallback: the hidden
        // window was not shown and nothing went unanswered.
        EXPECT_FALSE(run.main_shown(run.started).has_value());
        EXPECT_EQ(run.log().find("[quit] tray:"), std::string::npos) << run.log();
    }

    TEST(TrayQuit, WithoutAnAnswerWithinTwoSecondsTheWindowComesBackAndTheRunGoesOn)
    {
        ASSERT_TRUE(can_run());
        AutostartRun run;
        ASSERT_NO_FATAL_FAILURE(run.start(true));
        auto web = web_process_of(run.app->pid());
        ASSERT_TRUE(web.has_value()) << "no web process";
        Stopped page(*web); // the page can no longer answer

        auto clicked = Clock::now();
        ASSERT_TRUE(run.host.click(run.item, run.quit.id));
        ASSERT_TRUE(wait_until([&] { return run.main_shown(clicked).has_value(); }, 10s)) << run.log();
        EXPECT_GE(*run.main_shown(clicked) - clicked, 1900ms)
            << "the window came back before the answer's time was up";
        EXPECT_EQ(run.app->wait(500ms), std::nullopt) << "the run ended without an answer";
        EXPECT_TRUE(std::filesystem::exists(run.marker()));
        EXPECT_NE(run.log().find("[quit] tray: no answer gen=1 -> show and wait"), std::string::npos)
            << run.log();
    }

    TEST(QuietAutostart, TheSettingDecidesWhetherTheMainWindowIsShown)
    {
        ASSERT_TRUE(can_run());
        struct Case {
            const char* name;
            bool quiet;
            bool shown;
        };
        for (const Case& c : { Case { "quiet", true, false }, Case { "shown", false, true } }) {
            SCOPED_TRACE(c.name);
            AutostartRun run;
            ASSERT_NO_FATAL_FAILURE(run.start(c.quiet));
            // Watched until three seconds after the page listens: on screen
            // then, or mapped at any moment since the start.
            bool shown = wait_until(
                [&] {
                    return run.main_shown(run.started).has_value()
                        || !window_of(run.app->pid(), "Orvane").empty();
                },
                3s);
            EXPECT_EQ(shown, c.shown);
            // Shown or not, the run goes on in the tray. The main window's
            // first load can hold the main loop past one bounded read, so
            // the item is read until it answers.
            EXPECT_EQ(run.app->wait(0ms), std::nullopt) << run.app->error_output();
            EXPECT_TRUE(wait_until([&] { return run.host.item_of(run.app->pid()).has_value(); }, 10s));
        }
    }

}
}
