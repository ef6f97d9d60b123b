#include "capture/delivery/fullscreen_recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::capture {
namespace {

    // What the recorder reports, and what the toggle then did.
    struct Case {
        const char* name;
        bool replay = false;
        bool recording = false;
        bool recorder = true; // false: the recorder's seams stay empty
        std::expected<void, std::string> outcome; // of the stop or the start
        std::vector<std::string> lines; // in order; "err " marks standard error
        std::vector<std::string> calls;
    };

    TEST(FullscreenRecording, TheToggleIgnoresStopsOrStartsAndReportsFailures)
    {
        const Case cases[] = {
            { .name = "during replay", .replay = true,
                .lines = { "[launcher] fullscreen video pressed during replay -> ignored" } },
            { .name = "recording stops", .recording = true, .calls = { "stop", "tray" } },
            { .name = "failed stop", .recording = true, .outcome = std::unexpected(std::string("busy")),
                .lines = { "err [launcher] video stop: busy" }, .calls = { "stop", "tray" } },
            { .name = "start", .calls = { "start", "tray" } },
            { .name = "no recorder", .recorder = false,
                .lines = { "err [launcher] fullscreen video start: not available yet: screen recorder",
                    "[launcher] fullscreen video start failed: not available yet: screen recorder" },
                .calls = { "tray" } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::string> lines, calls;
            FullscreenRecordingSeams seams {
                .replay_running = [&] { return c.replay; },
                .recording_active = [&] { return c.recording; },
                .stop_recording = {},
                .start_fullscreen_recording = {},
                .refresh_tray_menu = [&] { calls.push_back("tray"); },
                .error_line = [&](std::string_view line) { lines.push_back("err " + std::string(line)); },
                .log = [&](std::string_view line) { lines.emplace_back(line); },
            };
            if (c.recorder) {
                seams.stop_recording = [&] {
                    calls.push_back("stop");
                    return c.outcome;
                };
                seams.start_fullscreen_recording = [&] {
                    calls.push_back("start");
                    return c.outcome;
                };
            } else {
                seams.replay_running = seams.recording_active = {};
            }
            toggle_fullscreen_recording(seams, "launcher");
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(calls, c.calls);
        }
    }

}
}
