// Every hotkey of the real program, pressed as a person presses it (XTest
// through xdotool) on a private X server under openbox, with its effect seen:
// the region session in its mode, the capture saved, the recording started,
// paused, muted and stopped, the replay buffer run and saved, the clip popup
// on either tab, the main window shown. The defaults are pressed as they
// are; the actions without a default get a key in the settings. One program
// serves every row, in an order where each row leaves the desk as it found
// it; while the clip popup is open, a save with new corners reshapes it.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "app/process_support.h"
#include "app/views_support.h"
#include "capture/pulse_support.h"
#include "needs.h"

#include <nlohmann/json.hpp>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    // Keys for the actions that have none by default, a one-second
    // countdown for the timed capture, and no flash over the captures.
    const nlohmann::json hotkey_settings {
        { "hotkeys", { { "video_full_screen", "Ctrl+Alt+F8" }, { "timed", "Ctrl+Alt+F7" }, { "show_window", "Ctrl+Alt+F6" } } },
        { "timer_seconds", 1 },
        { "feedback_flash", false },
    };

    // The program on a screen of its own under openbox (Print and Alt+Print
    // left to the program), with a sound server whose null sink a recording
    // hears.
    struct HotkeyDesk {
        OpenboxWithoutPrint keys;
        testing::PulseDaemon sound;
        SavesDesk desk { 1280, 720, true };
        std::string main_window;
        std::size_t log_mark = 0;
        std::size_t saves_mark = 0;

        ::testing::AssertionResult start()
        {
            if (!sound.up())
                return ::testing::AssertionFailure() << "the test's sound server did not start";
            if (auto started = desk.start({ "Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "curl" }, hotkey_settings);
                !started)
                return started;
            if (!warmed_up(desk.home, *desk.program, 60s))
                return ::testing::AssertionFailure() << "the start-up warming never finished\n" << desk.program->error_output();
            // Known by its id: the video editor that a recording opens
            // carries the same title for a moment.
            main_window = window("Orvane");
            if (main_window.empty())
                return ::testing::AssertionFailure() << "the main window never showed";
            return ::testing::AssertionSuccess();
        }

        // What the log and the save folder hold now: the row's effects come after.
        void mark()
        {
            log_mark = file_text(desk.home.geometry_log()).size();
            saves_mark = saves();
        }
        bool logged_since(const std::string& text, std::chrono::milliseconds bound = 15s) const
        {
            return wait_until([&] {
                auto log = file_text(desk.home.geometry_log());
                return log.size() > log_mark && log.find(text, log_mark) != std::string::npos;
            }, bound);
        }
        std::size_t saves() const
        {
            std::size_t n = 0;
            std::error_code error;
            for (auto const& entry : fs::directory_iterator(desk.saves, error))
                n += entry.is_regular_file() && !entry.path().filename().string().starts_with('.') ? 1 : 0;
            return n;
        }
        bool saved_since(std::chrono::milliseconds bound = 30s) const
        {
            return wait_until([&] { return saves() > saves_mark; }, bound);
        }
        // A session starts with `field` of the status record true. A start
        // while the last recording is still being saved is refused, and the
        // key pressed again.
        ::testing::AssertionResult began(const char* field, const std::string& keys) const
        {
            int refusals = times_logged(desk.home, "[video] start refused");
            bool on = wait_until([&] {
                if (int now = times_logged(desk.home, "[video] start refused"); now > refusals) {
                    refusals = now;
                    press(keys);
                }
                return status_is(field, true, 0s);
            }, 15s);
            return on ? ::testing::AssertionSuccess() : failed(std::string("no ") + field + " began");
        }
        // A field of the recording's status record.
        bool status_is(const char* field, bool value, std::chrono::milliseconds bound = 15s) const
        {
            return wait_until([&] {
                auto answer = desk.transport->call("video_status");
                return answer.starts_with("200 ") && nlohmann::json::parse(answer.substr(4)).value(field, !value) == value;
            }, bound);
        }
        std::string window(const std::string& title) const { return managed_window_of(desk.program->pid(), title); }
        // The clip popup's window when it is shown on the screen (not parked
        // off it); empty otherwise. Found by its exact title in the tree, as
        // a search by name also finds other page windows of the program.
        std::string popup_shown() const
        {
            auto id = command_output("xwininfo -root -tree | awk '/ \"Clipboard\": / {print $1; exit}'");
            id = id.substr(0, id.find('\n'));
            if (id.empty())
                return {};
            auto place = command_output("xwininfo -id " + id
                + " | awk '/Absolute upper-left X/ {x=$NF} /Map State/ {m=$NF} END {printf \"%s %s\", m, x}'");
            return place.starts_with("IsViewable ") && !place.starts_with("IsViewable -") ? id : std::string();
        }
        bool main_shown() const
        {
            return command_output("xwininfo -id " + main_window + " | grep -c 'Map State: IsViewable'").starts_with("1");
        }
        void press(const std::string& keys) const { xdotool("key --clearmodifiers " + keys); }

        ::testing::AssertionResult failed(const std::string& what) const
        {
            return ::testing::AssertionFailure() << what << "\n" << file_text(desk.home.geometry_log()).substr(log_mark);
        }
    };

    using Seen = std::function<::testing::AssertionResult(HotkeyDesk&)>;

    // A region session opens with its start line holding `flags` (its
    // mode), and Esc ends it.
    Seen region_session(std::string flags)
    {
        return [flags](HotkeyDesk& d) {
            if (!d.logged_since("region-start " + flags))
                return d.failed("no region session with " + flags);
            d.press("Escape");
            if (!d.logged_since("region-session END"))
                return d.failed("Esc did not end the session");
            return ::testing::AssertionSuccess();
        };
    }

    Seen capture_saved()
    {
        return [](HotkeyDesk& d) { return d.saved_since() ? ::testing::AssertionSuccess() : d.failed("nothing saved"); };
    }

    // The clip popup opens on `tab`, and Esc closes it.
    Seen clip_popup(std::string tab)
    {
        return [tab](HotkeyDesk& d) {
            if (!d.logged_since("[clip-popup] open (" + tab + ")") || !wait_until([&] { return !d.popup_shown().empty(); }, 10s))
                return d.failed("the clip popup did not open on " + tab);
            d.press("Escape");
            if (!d.logged_since("[clip-popup] close reason=esc"))
                return d.failed("Esc did not close the clip popup");
            return ::testing::AssertionSuccess();
        };
    }

    struct Press {
        const char* action;
        const char* keys; // as xdotool names them
        Seen seen;
        // Readies the desk before the press; nothing when empty.
        std::function<::testing::AssertionResult(HotkeyDesk&)> before = {};
    };

    std::vector<Press> presses()
    {
        return {
            { "region", "Print", region_session("ocr=false translate=false scroll=false countdown=false video=false:") },
            { "ocr", "ctrl+shift+Print", region_session("ocr=true translate=false scroll=false countdown=false video=false:") },
            { "translate", "ctrl+alt+Print", region_session("ocr=false translate=true scroll=false countdown=false video=false:") },
            { "scroll", "shift+Print", region_session("ocr=false translate=false scroll=true countdown=false video=false:") },
            { "video", "ctrl+alt+F9", region_session("ocr=false translate=false scroll=false countdown=false video=true:") },
            { "window", "alt+Print", capture_saved() },
            { "full_screen", "ctrl+shift+alt+Print", capture_saved() },
            { "last_region", "ctrl+Print", capture_saved() },
            { "timed", "ctrl+alt+F7",
                [](HotkeyDesk& d) {
                    if (!d.logged_since("timed-capture begin secs="))
                        return d.failed("no countdown");
                    return region_session("")(d);
                } },
            { "video_full_screen", "ctrl+alt+F8", [](HotkeyDesk& d) { return d.began("recording", "ctrl+alt+F8"); } },
            { "video_pause", "ctrl+alt+F10",
                [](HotkeyDesk& d) {
                    if (!d.status_is("paused", true))
                        return d.failed("the recording did not pause");
                    d.press("ctrl+alt+F10");
                    return d.status_is("paused", false) ? ::testing::AssertionSuccess() : d.failed("the recording did not resume");
                } },
            { "video_mute", "ctrl+alt+F11",
                [](HotkeyDesk& d) {
                    return d.status_is("sys_muted", true) ? ::testing::AssertionSuccess() : d.failed("the sound was not muted");
                } },
            { "video_full_screen", "ctrl+alt+F8",
                [](HotkeyDesk& d) {
                    if (!d.status_is("recording", false, 30s) || !d.saved_since())
                        return d.failed("the recording was not stopped and saved");
                    return ::testing::AssertionSuccess();
                } },
            { "video_replay", "ctrl+alt+F12", [](HotkeyDesk& d) { return d.began("replay", "ctrl+alt+F12"); } },
            { "video_replay_save", "ctrl+alt+shift+F12",
                [](HotkeyDesk& d) {
                    // A replay just begun may hold nothing whole to save yet
                    // ("nothing to save" in its log): on a loaded machine its
                    // first frames come late, and the key is pressed again.
                    const auto until = std::chrono::steady_clock::now() + 30s;
                    bool saved = false;
                    while (!(saved = d.logged_since("[video] replay saved -> ", 2s))
                        && std::chrono::steady_clock::now() < until && d.logged_since("[video] replay save FAILED: ", 0s)) {
                        d.mark();
                        d.press("ctrl+alt+shift+F12");
                    }
                    d.press("ctrl+alt+F12");
                    if (!saved)
                        return d.failed("the replay was not saved");
                    return d.status_is("replay", false, 30s) ? ::testing::AssertionSuccess()
                                                             : d.failed("the replay buffer did not stop");
                } },
            { "clipboard_popup", "ctrl+alt+v", clip_popup("history") },
            { "clipboard_templates_popup", "ctrl+alt+b", clip_popup("templates") },
            { "show_window", "ctrl+alt+F6",
                [](HotkeyDesk& d) {
                    return wait_until([&] { return d.main_shown(); }, 10s) ? ::testing::AssertionSuccess()
                                                                            : d.failed("the main window stayed hidden");
                },
                [](HotkeyDesk& d) -> ::testing::AssertionResult {
                    if (d.desk.transport->call("hide_main_to_tray") != "200 null"
                        || !wait_until([&] { return !d.main_shown(); }, 10s))
                        return d.failed("the main window did not go to the tray");
                    return ::testing::AssertionSuccess();
                } },
        };
    }

    // The rectangles the window's visible outline is made of.
    std::size_t outline_rectangles(const std::string& window_hex)
    {
        std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr), &xcb_disconnect);
        if (xcb_connection_has_error(c.get()))
            return 0;
        auto window = xcb_window_t(std::stoul(window_hex, nullptr, 16));
        std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
            xcb_shape_get_rectangles_reply(c.get(), xcb_shape_get_rectangles(c.get(), window, XCB_SHAPE_SK_BOUNDING), nullptr),
            &std::free);
        return reply ? std::size_t(xcb_shape_get_rectangles_rectangles_length(reply.get())) : 0;
    }

    TEST(HotkeyPresses, EveryHotkeyDoesWhatItsActionSays)
    {
        HotkeyDesk d;
        ASSERT_TRUE(d.start());
        std::vector<std::string> pressed;
        for (auto const& row : presses()) {
            SCOPED_TRACE(std::string(row.action) + " " + row.keys);
            if (row.before)
                ASSERT_TRUE(row.before(d));
            d.mark();
            d.press(row.keys);
            EXPECT_TRUE(d.logged_since("[trigger] hotkey ")) << "the key never reached the program";
            EXPECT_TRUE(row.seen(d));
            pressed.push_back(row.action);
        }
        // Every action has its row.
        for (auto const& action : { "region", "window", "full_screen", "last_region", "ocr", "translate", "scroll", "video",
                 "video_full_screen", "video_pause", "video_mute", "video_replay", "video_replay_save", "clipboard_popup",
                 "clipboard_templates_popup", "timed", "show_window" })
            EXPECT_NE(std::find(pressed.begin(), pressed.end(), action), pressed.end()) << action;

        // A save while the popup is open gives its outline the new corners:
        // rounder corners take more rows.
        d.mark();
        d.press("ctrl+alt+v");
        std::string popup;
        ASSERT_TRUE(wait_until([&] { return !(popup = d.popup_shown()).empty() && outline_rectangles(popup) > 1; }, 10s))
            << "the clip popup opened without its rounded outline";
        auto const rounded = outline_rectangles(popup);
        auto record = nlohmann::json::parse(d.desk.transport->call("get_settings").substr(4));
        record["clip_popup_corner_radius"] = 24;
        ASSERT_EQ(d.desk.transport->call("save_settings", nlohmann::json { { "settings", record } }.dump()), "200 null");
        EXPECT_TRUE(wait_until([&] { return outline_rectangles(popup) > rounded; }, 5s))
            << "the open popup kept its corners: " << rounded << " rectangles";
        d.press("Escape");
    }

}
}
