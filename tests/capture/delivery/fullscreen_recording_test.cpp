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
        bool recorder = true; // false: no recorder is built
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
        // Answers from the case and records the calls; without a recorder
        // nothing runs and the start fails as it does then.
        struct Recorder final : FullscreenRecorder {
            const Case& c;
            std::vector<std::string> calls;
            explicit Recorder(const Case& c)
                : c(c)
            {
            }
            bool replay_running() override { return c.recorder && c.replay; }
            bool recording_active() override { return c.recorder && c.recording; }
            std::expected<void, std::string> stop_recording() override
            {
                calls.push_back("stop");
                return c.outcome;
            }
            std::expected<void, std::string> start_fullscreen_recording() override
            {
                if (!c.recorder)
                    return std::unexpected(std::string(no_recorder));
                calls.push_back("start");
                return c.outcome;
            }
            void refresh_tray_menu() override { calls.push_back("tray"); }
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::string> lines;
            Recorder recorder(c);
            std::vector<std::string>& calls = recorder.calls;
            FullscreenRecordingSeams seams {
                .error_line = [&](std::string_view line) { lines.push_back("err " + std::string(line)); },
                .log = [&](std::string_view line) { lines.emplace_back(line); },
            };
            toggle_fullscreen_recording(recorder, seams, "launcher");
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(calls, c.calls);
        }
    }

}
}
