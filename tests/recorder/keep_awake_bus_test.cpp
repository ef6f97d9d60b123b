#include "../platform/bus_object.h"
#include "../platform/fakes.h"
#include "recorder/recorder.h"

#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <thread>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;

    const char* screen_saver_xml = R"(<node><interface name="org.freedesktop.ScreenSaver">
        <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
        <method name="UnInhibit"><arg type="u" direction="in"/></method></interface></node>)";
    const char* login_xml = R"(<node><interface name="org.freedesktop.login1.Manager">
        <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
        <arg type="s" direction="in"/><arg type="h" direction="out"/></method></interface></node>)";

    // The desktop's screen saver and the login manager, standing in on the
    // test's private bus: which inhibits are held, and what they were given.
    struct PowerServices {
        std::mutex mutex;
        std::vector<std::uint32_t> screen_cookies; // held
        std::uint32_t next_cookie = 1;
        std::vector<int> sleep_ends; // our ends of the handed-out descriptors
        std::vector<std::string> asked;

        static void on_screen_saver(GDBusConnection*, const gchar*, const gchar*, const gchar*,
            const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
        {
            auto* self = static_cast<PowerServices*>(data);
            std::lock_guard lock(self->mutex);
            if (std::string_view(method) == "Inhibit") {
                const gchar *app = nullptr, *reason = nullptr;
                g_variant_get(parameters, "(&s&s)", &app, &reason);
                self->asked.push_back(std::string("screen saver: ") + app + ": " + reason);
                self->screen_cookies.push_back(self->next_cookie);
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", self->next_cookie++));
                return;
            }
            guint32 cookie = 0;
            g_variant_get(parameters, "(u)", &cookie);
            std::erase(self->screen_cookies, cookie);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }

        static void on_login(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
        {
            auto* self = static_cast<PowerServices*>(data);
            const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
            g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1); // takes the write end
            {
                std::lock_guard lock(self->mutex);
                self->asked.push_back(std::string("login: ") + what + " " + who + " " + mode + ": " + why);
                self->sleep_ends.push_back(ends[0]);
            }
            g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
            g_object_unref(fds);
        }

        // The sleep inhibits whose descriptor the holder still keeps open.
        int sleep_held()
        {
            std::lock_guard lock(mutex);
            int held = 0;
            for (int fd : sleep_ends) {
                pollfd p { fd, POLLIN, 0 };
                if (poll(&p, 1, 0) == 0)
                    ++held;
            }
            return held;
        }
        int screen_held()
        {
            std::lock_guard lock(mutex);
            return int(screen_cookies.size());
        }
        bool wait_released(std::chrono::milliseconds limit = 8s)
        {
            auto deadline = std::chrono::steady_clock::now() + limit;
            while (std::chrono::steady_clock::now() < deadline) {
                if (sleep_held() == 0 && screen_held() == 0)
                    return true;
                std::this_thread::sleep_for(20ms);
            }
            return false;
        }
        ~PowerServices()
        {
            for (int fd : sleep_ends)
                close(fd);
        }
    };

    // One monitor whose reader hands out the scripted frames, then times out.
    class ScriptedScreen final : public platform::ScreenGrab {
    public:
        std::mutex mutex;
        std::deque<platform::BgraFrame> frames;
        std::optional<std::string> open_error;

        static platform::BgraFrame frame(std::uint32_t width, std::uint32_t height)
        {
            return { std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0x80), std::size_t(width) * 4,
                width, height };
        }
        std::expected<std::vector<platform::Monitor>, std::string> monitors() override
        {
            return std::vector<platform::Monitor> { { { 0, 0, 64, 48 }, true, "one" } };
        }
        std::optional<std::string> primary_rotation() override { return std::nullopt; }
        std::expected<std::unique_ptr<platform::MonitorReader>, std::string> open_monitor_reader(
            const platform::Monitor&) override
        {
            std::lock_guard lock(mutex);
            if (open_error)
                return std::unexpected(*open_error);
            return std::make_unique<Reader>(*this);
        }
        std::expected<platform::BgraFrame, std::string> grab_rect(const platform::ScreenRect&) override
        {
            return std::unexpected(std::string("not scripted"));
        }
        std::expected<std::unique_ptr<platform::MonitorCapture>, std::string> start_monitor_capture(
            const platform::Monitor&, platform::FrameHandler) override
        {
            return std::unexpected(std::string("not scripted"));
        }
        std::expected<platform::BgraFrame, std::string> grab_window(std::uint64_t) override
        {
            return std::unexpected(std::string("not scripted"));
        }
        platform::HiddenWindows hide_own_windows(const platform::ScreenRect&) override { return {}; }
        void restore_own_windows(const platform::HiddenWindows&) override { }

    private:
        class Reader final : public platform::MonitorReader {
        public:
            explicit Reader(ScriptedScreen& screen)
                : m_screen(screen)
            {
            }
            std::uint32_t width() const override { return 64; }
            std::uint32_t height() const override { return 48; }
            std::expected<platform::AcquiredFrame, platform::AcquireError> acquire(
                std::chrono::milliseconds timeout, const std::optional<platform::CropBox>&) override
            {
                {
                    std::lock_guard lock(m_screen.mutex);
                    if (!m_screen.frames.empty()) {
                        auto next = std::move(m_screen.frames.front());
                        m_screen.frames.pop_front();
                        return platform::AcquiredFrame { std::move(next), true };
                    }
                }
                std::this_thread::sleep_for(timeout);
                return std::unexpected(
                    platform::AcquireError { platform::AcquireFailure::timeout, "timeout" });
            }

        private:
            ScriptedScreen& m_screen;
        };
    };

    std::string session_address()
    {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_NE(address, nullptr) << "the recorder's bus tests run under dbus-run-session";
        return address ? address : "";
    }

    struct BusRig {
        PowerServices services;
        GDBusInterfaceVTable screen_vtable { &PowerServices::on_screen_saver, nullptr, nullptr, {} };
        GDBusInterfaceVTable login_vtable { &PowerServices::on_login, nullptr, nullptr, {} };
        testing::BusObject screen_saver { "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
            screen_saver_xml, &screen_vtable, &services };
        testing::BusObject login { "org.freedesktop.login1", "/org/freedesktop/login1", login_xml,
            &login_vtable, &services };
        std::unique_ptr<platform::PowerRequest> power;
        std::unique_ptr<KeepAwake> awake;
        testing::ScratchFolder scratch;
        ScriptedScreen screen;
        std::unique_ptr<Recorder> recorder;

        BusRig()
        {
            EXPECT_TRUE(screen_saver.owned());
            EXPECT_TRUE(login.owned());
            // Both services on one private bus: the session's stands in for the system's too.
            power = platform::make_linux_power_request(
                "Orvane is recording a video", session_address(), session_address());
            awake = std::make_unique<KeepAwake>(
                power.get(), [](std::string_view line) { ADD_FAILURE() << line; });
            recorder = std::make_unique<Recorder>(RecorderServices {
                .screen = &screen,
                .save_folder = [this]() -> std::expected<fs::path, std::string> { return scratch.path(); },
                .settings = [] { return RecordingSettings { .english = true }; },
                .time_text = [] { return std::string("20250131_235959"); },
                .watch_interval = 50ms,
                .keep_awake = awake.get(),
            });
        }
    };

    TEST(KeepAwakeBus, ARecordingHoldsBothInhibitsAndItsStopReleasesThem)
    {
        BusRig rig;
        rig.screen.frames.push_back(ScriptedScreen::frame(64, 48));
        ASSERT_TRUE(rig.recorder->start({}));
        EXPECT_EQ(rig.services.screen_held(), 1);
        EXPECT_EQ(rig.services.sleep_held(), 1);
        {
            std::lock_guard lock(rig.services.mutex);
            EXPECT_EQ(rig.services.asked,
                (std::vector<std::string> { "login: sleep Orvane block: Orvane is recording a video",
                    "screen saver: Orvane: Orvane is recording a video" }));
        }
        // Paused: the display may blank, the machine may not sleep.
        ASSERT_EQ(rig.recorder->toggle_pause(), true);
        EXPECT_EQ(rig.services.screen_held(), 0);
        EXPECT_EQ(rig.services.sleep_held(), 1);
        ASSERT_EQ(rig.recorder->toggle_pause(), false);
        EXPECT_EQ(rig.services.screen_held(), 1);
        (void)rig.recorder->stop();
        EXPECT_TRUE(rig.services.wait_released(1s));
    }

    TEST(KeepAwakeBus, AFailedStartLeavesNothingHeld)
    {
        BusRig rig;
        rig.screen.open_error = "no screen to read";
        auto started = rig.recorder->start({});
        ASSERT_FALSE(started);
        EXPECT_NE(started.error().find("no screen to read"), std::string::npos);
        EXPECT_EQ(rig.services.screen_held(), 0);
        EXPECT_EQ(rig.services.sleep_held(), 0);
        EXPECT_EQ(rig.awake->applied(), KeepAwake::Applied {});
    }

    TEST(KeepAwakeBus, AWriteFailureThatEndsTheRecordingReleasesThem)
    {
        BusRig rig;
        // Frames smaller than the recording: every write fails, and the
        // capture gives up; the watcher then stops and saves what there is.
        for (int i = 0; i < 40; ++i)
            rig.screen.frames.push_back(ScriptedScreen::frame(8, 4));
        ASSERT_TRUE(rig.recorder->start({}));
        EXPECT_EQ(rig.services.screen_held() + rig.services.sleep_held(), 2);
        EXPECT_TRUE(rig.services.wait_released());
        EXPECT_FALSE(rig.recorder->recording());
    }

}
}
