#include "recorder/module.h"

#include "base/logs.h"
#include "commands/owner_11.generated.h"
#include "hud/face.h"
#include "library/save_folder.h"
#include "recorder/recorder.h"
#include "settings/face.h"
#include "settings/settings_store.h"
#include "windowing/face.h"

#include <fmt/format.h>

#include <thread>

namespace orvane::recorder {

namespace {

    using commands::Result;
    using Outcome = std::expected<commands::StepOutcome, std::string>;

    RecordingSettings recording_settings(const settings::AppSettings& s)
    {
        return { .format = s.video_format,
            .fps = s.video_fps,
            .bitrate = s.video_bitrate,
            .segment_minutes = s.video_segment_minutes,
            .min_free_mb = s.video_min_free_mb,
            .follow_window = s.video_follow_window,
            .english = s.language == "en" };
    }

    template<class T> Result<T> failed(std::string text) { return std::unexpected(std::move(text)); }

}

Recorder* recorder_of(commands::StateRegistry& states) { return states.get<Recorder>(); }

bool recorder_holds_session(const commands::StateRegistry& states)
{
    auto* recorder = states.get<Recorder>();
    return recorder && recorder->recording();
}

bool recorder_runs_replay(const commands::StateRegistry& states)
{
    auto* recorder = states.get<Recorder>();
    return recorder && recorder->replay_running();
}

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    auto& states = in.states;
    auto current = [&states] {
        auto* settings = settings::settings_state(states);
        return settings ? settings->current() : settings::AppSettings {};
    };
    auto save_folder = [current, &folders = in.folders]() {
        auto record = current();
        return library::active_save_dir(
            { record.save_dir, record.save_dir_2, record.save_dir_3, record.save_slot }, folders);
    };
    auto recorder = std::make_shared<Recorder>(RecorderServices {
        .screen = in.screen,
        .save_folder = save_folder,
        .settings = [current] { return recording_settings(current()); },
        .make_audio_feed = in.make_audio_feed,
        .events = &in.events,
        .taskbar = windowing::taskbar_link(states),
        .session_began = [&states](const SessionView& view) { hud::session_began(states, view); },
        .session_ended = [&states](const SessionView& view) { hud::session_ended(states, view); },
    });
    fill.state(recorder);
    Recorder* r = recorder.get();

    ORVANE_BODY(fill, video_start) = [r](commands::VideoStartArgs&& args) -> Result<std::string> {
        auto started = r->start({ .monitor_index = args.monitor_index });
        if (!started)
            return failed<std::string>(started.error());
        return library::path_text(*started);
    };
    ORVANE_BODY(fill, video_start_region) = [r](commands::VideoStartRegionArgs&& args) -> Result<void> {
        StartRequest request { .region = platform::ScreenRect { std::int32_t(args.x), std::int32_t(args.y), args.width, args.height } };
        if (args.follow_hwnd && *args.follow_hwnd > 0)
            request.window = std::uint64_t(*args.follow_hwnd);
        auto started = r->start(request);
        if (!started)
            return failed<void>(started.error());
        return {};
    };
    ORVANE_BODY(fill, video_stop) = [r](commands::VideoStopArgs&&) -> Result<std::string> {
        auto stopped = r->stop();
        if (!stopped)
            return failed<std::string>(stopped.error());
        return library::path_text(*stopped);
    };
    ORVANE_BODY(fill, video_pause) = [r](commands::VideoPauseArgs&&) -> Result<bool> { return r->toggle_pause(); };
    ORVANE_BODY(fill, video_recovery_notices) = [r]() -> Result<std::vector<std::array<std::string, 3>>> {
        return r->take_notices();
    };

    fill.startup_step("recover_recordings", [r, save_folder]() -> Outcome {
        auto folder = save_folder();
        if (!folder)
            return std::unexpected(folder.error());
        (void)r->recover(*folder);
        return commands::StepOutcome::go_on;
    });
    // The finish runs on a thread of its own, so a writer that hangs can
    // hold the exit for 8 s at most; what it did not write is recovered at
    // the next start. The taskbar is cleared after it, whatever it did.
    fill.exit_step("shutdown_recorder", [recorder, &states] {
        if (recorder->recording()) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            std::thread([recorder, done] {
                (void)recorder->stop();
                done->store(true);
            }).detach();
            for (int waited_ms = 0; waited_ms < 8000 && !done->load(); waited_ms += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!done->load())
                base::geom_log("[video] shutdown: finish did not return in 8s (exiting anyway)");
        }
        windowing::shut_down_taskbar_progress(states);
    });
}

}
