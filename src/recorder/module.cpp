#include "recorder/module.h"

#include "base/logs.h"
#include "base/threads.h"
#include "capture/face.h"
#include "commands/owner_11.generated.h"
#include "library/face.h"
#include "library/save_folder.h"
#include "recorder/keep_awake.h"
#include "recorder/mic_layout.h"
#include "recorder/pending_roots.h"
#include "recorder/recorder.h"
#include "recorder/start_gates.h"
#include "recorder/start_screen.h"
#include "settings/face.h"
#include "settings/settings_store.h"
#include "video/face.h"
#include "windowing/face.h"

#include <fmt/format.h>

#include <ctime>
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
            .stop_on_window_close = s.video_stop_on_window_close,
            .english = s.language == "en",
            .overlay = { .include_cursor = s.video_include_cursor,
                .halo = s.video_pointer_halo,
                .click_ripple = s.video_click_ripple,
                .color = s.video_pointer_color,
                .size = s.video_pointer_size,
                .style = s.video_pointer_style,
                .keystroke_mode = s.video_keystroke_mode } };
    }

    template<class T> Result<T> failed(std::string text) { return std::unexpected(std::move(text)); }

    // A window's outer bounds: where the window manager framed it while it
    // is shown; with `hidden_too`, for a hidden or minimised one where it
    // stood, which is where it maps again (the toolkit's own idea of a
    // hidden window's place is the origin), otherwise none. Main thread.
    std::optional<platform::ScreenRect> window_bounds(
        shell::Shell& shell, platform::WindowManager* manager, std::string_view label, bool hidden_too)
    {
        if (!shell.has_window(label))
            return std::nullopt;
        bool visible = shell.is_window_visible(label).value_or(false);
        if (!visible && !hidden_too)
            return std::nullopt;
        auto native = shell.native_window(label);
        if (manager && native) {
            if (visible && !hidden_too && manager->minimized(*native))
                return std::nullopt;
            if (auto outer = manager->outer_rect(*native))
                return outer;
        }
        auto at = shell.window_position(label);
        auto size = shell.window_size(label);
        if (!at || !size)
            return std::nullopt;
        return platform::ScreenRect { at->x, at->y, std::uint32_t(std::max(size->width, 0)),
            std::uint32_t(std::max(size->height, 0)) };
    }

    // Everything of the recorder lives as long as the longest holder of any
    // part, and goes in reverse order: the starts before the recorder they
    // start, the recorder before the keep-awake it holds guards of.
    // The main window and the editor as the exclusion moves them, through
    // the toolkit on its main thread (each call bounded by call_on_main).
    ExcludedWindows excluded_windows(
        shell::Shell* shell, platform::WindowManager* manager, platform::ScreenGrab* screen)
    {
        if (!shell)
            return {};
        return {
            .shown_bounds = [shell, manager](std::string_view label) -> std::optional<platform::ScreenRect> {
                auto answer = shell->call_on_main([shell, manager, label = std::string(label)] {
                    return window_bounds(*shell, manager, label, false);
                });
                return answer.value_or(std::nullopt);
            },
            .placed_bounds = [shell, manager](std::string_view label) { return window_bounds(*shell, manager, label, true); },
            .move =
                [shell](std::string_view label, std::int32_t x, std::int32_t y) {
                    (void)shell->call_on_main([shell, label = std::string(label), x, y] {
                        return shell->set_window_position(label, { x, y }).has_value();
                    });
                },
            .hide =
                [shell](std::string_view label) {
                    (void)shell->call_on_main(
                        [shell, label = std::string(label)] { return shell->hide_window(label).has_value(); });
                },
            .wait_off_glass =
                [shell, screen](std::string_view label, std::chrono::milliseconds bound) {
                    auto id = shell->call_on_main([shell, label = std::string(label)] { return shell->native_window(label); });
                    return screen && id && *id && screen->wait_off_glass(**id, bound);
                },
            .show =
                [shell](std::string_view label) {
                    (void)shell->call_on_main([shell, label = std::string(label)] {
                        return shell->show_window_without_focus(label).has_value();
                    });
                },
            .wait_placed =
                [shell, manager](std::string_view label, std::chrono::milliseconds bound) {
                    auto id = shell->call_on_main([shell, label = std::string(label)] { return shell->native_window(label); });
                    if (!manager || !id || !*id)
                        return false;
                    auto until = std::chrono::steady_clock::now() + bound;
                    while (!manager->taken_in(**id)) {
                        if (std::chrono::steady_clock::now() >= until)
                            return false;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    return true;
                },
            .monitors =
                [screen] {
                    std::vector<platform::ScreenRect> rects;
                    if (auto monitors = screen ? screen->monitors() : std::unexpected(std::string()); monitors)
                        for (const auto& m : *monitors)
                            rects.push_back(m.rect);
                    return rects;
                },
            .log = [](std::string_view line) { base::geom_log(line); },
            .post_to_main = [shell](std::function<void()> task) { shell->post_to_main(std::move(task)); },
        };
    }

    // What a call answers before the module is filled: nothing records.
    const char* no_recorder_text(const commands::StateRegistry& states)
    {
        return settings::settings_or_defaults(states).language == "en" ? "Not recording" : "録画していません";
    }

    struct RecorderParts {
        std::unique_ptr<CaptureExclusion> exclusion;
        std::unique_ptr<platform::PowerRequest> power;
        std::unique_ptr<KeepAwake> keep_awake;
        std::unique_ptr<Recorder> recorder;
        std::unique_ptr<StartScreen> screen;
        std::unique_ptr<RecordingStarts> starts;
    };

    // `video_open_kept_folder`: only a work folder directly in the active
    // save folder's parts root is shown, whatever the notice recorded.
    Result<void> open_kept_folder(const Recorder& recorder,
        const std::function<std::expected<fs::path, std::string>()>& save_folder,
        platform::FileManager* files)
    {
        auto kept = recorder.last_kept_folder();
        if (!kept)
            return failed<void>("no folder");
        auto folder = save_folder();
        if (!folder)
            return failed<void>(folder.error());
        std::error_code error;
        if (kept->parent_path().lexically_normal() != (*folder / parts_root_name).lexically_normal()
            || !fs::is_directory(*kept, error))
            return failed<void>("not a recording folder");
        if (!files)
            return failed<void>("no file manager");
        return files->show_folder(*kept);
    }

    WindowProbe window_probe(platform::DesktopWindows* desktop, platform::WindowManager* manager)
    {
        WindowProbe probe;
        if (desktop)
            probe.frame = [desktop](std::uint64_t window) { return desktop->frame_bounds(window); };
        if (manager)
            probe.minimized = [manager](std::uint64_t window) { return manager->minimized(window); };
        return probe;
    }

}

const RecorderPeerSeams* recorder_peer_seams(const commands::StateRegistry& states)
{
    return states.get<RecorderPeerSeams>();
}

bool recorder_ready(const commands::StateRegistry& states) { return states.get<RecordingStarts>() != nullptr; }

bool recorder_session_running(const commands::StateRegistry& states)
{
    auto* starts = states.get<RecordingStarts>();
    return starts && starts->session_running();
}

bool recording_active(const commands::StateRegistry& states)
{
    auto* starts = states.get<RecordingStarts>();
    return starts && starts->active();
}

bool standby_active(const commands::StateRegistry& states)
{
    auto* starts = states.get<RecordingStarts>();
    return starts && starts->standby_active();
}

void cancel_standby(const commands::StateRegistry& states)
{
    if (auto* starts = states.get<RecordingStarts>())
        starts->cancel_standby();
}

std::expected<std::string, std::string> stop_recording(const commands::StateRegistry& states)
{
    auto* starts = states.get<RecordingStarts>();
    if (!starts)
        return std::unexpected(std::string(no_recorder_text(states)));
    return starts->stop();
}

std::expected<std::string, std::string> start_fullscreen_recording(const commands::StateRegistry& states)
{
    auto* starts = states.get<RecordingStarts>();
    if (!starts)
        return std::unexpected(std::string("モニタ情報を取得できません"));
    return starts->start_fullscreen_at_pointer();
}

bool recorder_runs_replay(const commands::StateRegistry& states)
{
    auto* recorder = states.get<Recorder>();
    return recorder && recorder->replay_running();
}

std::optional<SessionView> recorder_session_view(const commands::StateRegistry& states)
{
    auto* recorder = states.get<Recorder>();
    return recorder ? recorder->session_view() : std::nullopt;
}

std::optional<platform::ScreenRect> last_recorded_area(const commands::StateRegistry& states)
{
    auto* recorder = states.get<Recorder>();
    return recorder ? recorder->last_recorded_area() : std::nullopt;
}

std::expected<bool, std::string> toggle_recording_pause(const commands::StateRegistry& states)
{
    auto* recorder = states.get<Recorder>();
    if (!recorder)
        return std::unexpected(std::string(no_recorder_text(states)));
    return recorder->toggle_pause();
}

std::expected<void, std::string> start_replay_session(
    const commands::StateRegistry& states, std::size_t monitor_index, platform::VideoPacketSink sink)
{
    auto* recorder = states.get<Recorder>();
    if (!recorder)
        return std::unexpected(std::string(no_recorder_text(states)));
    auto started = recorder->start({ .monitor_index = monitor_index, .replay = std::move(sink) });
    if (!started)
        return std::unexpected(started.error());
    return {};
}

std::expected<void, std::string> stop_recorder_session(const commands::StateRegistry& states)
{
    auto* recorder = states.get<Recorder>();
    if (!recorder)
        return std::unexpected(std::string(no_recorder_text(states)));
    auto stopped = recorder->stop();
    if (!stopped)
        return std::unexpected(stopped.error());
    return {};
}

bool exclude_window_from_capture(
    const commands::StateRegistry& states, std::string_view label, const std::function<void()>& show)
{
    if (auto* exclusion = states.get<CaptureExclusion>())
        return exclusion->exclude_window_from_capture(label, show);
    if (show)
        show();
    return true;
}

void show_window_over_capture(
    const commands::StateRegistry& states, std::string_view label, const std::function<void()>& show)
{
    if (auto* exclusion = states.get<CaptureExclusion>())
        return exclusion->show_over_capture(label, show);
    if (show)
        show();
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
    auto parts = std::make_shared<RecorderParts>();
    parts->exclusion = std::make_unique<CaptureExclusion>(excluded_windows(in.shell, in.window_manager, in.screen));
    parts->power = std::move(in.power);
    parts->keep_awake = std::make_unique<KeepAwake>(
        parts->power.get(), [](std::string_view line) { base::geom_log(line); });
    parts->recorder = std::make_unique<Recorder>(RecorderServices {
        .screen = in.screen,
        .save_folder = save_folder,
        .settings = [current] { return recording_settings(current()); },
        .make_audio_feed = in.make_audio_feed,
        .make_overlay = in.make_overlay,
        .events = &in.events,
        // Recordings take the date, time and running number of a pattern the
        // user set for the captures, after their own prefix, which tells them
        // apart; the default pattern keeps the recordings' own time stamp.
        .recording_names =
            [current](const fs::path& folder, std::string_view extension) -> pixels::NameCandidates {
                auto pattern = current().file_name_pattern;
                if (pattern.empty() || pattern == settings::AppSettings {}.file_name_pattern)
                    return {};
                std::time_t now = std::time(nullptr);
                std::tm local {};
                ::localtime_r(&now, &local);
                return library::pattern_names(
                    folder, extension, fmt::format("{}_{}", recording_name_prefix, pattern), local);
            },
        .window_probe = window_probe(in.desktop, in.window_manager),
        .pending_roots_file =
            [&folders = in.folders]() -> std::expected<fs::path, std::string> {
            auto local = folders.local_data();
            if (!local)
                return std::unexpected(local.error());
            return *local / pending_roots_name;
        },
        .taskbar = windowing::taskbar_link(states),
        .exclusion = parts->exclusion.get(),
        .keep_awake = parts->keep_awake.get(),
        .show_frame = [&states](const platform::ScreenRect& r) { tell_peer(states, &RecorderPeerSeams::show_frame, r); },
        .hide_frame = [&states] { tell_peer(states, &RecorderPeerSeams::hide_frame); },
        .session_began
        = [&states](const SessionView& view) { tell_peer(states, &RecorderPeerSeams::session_began, view); },
        .session_ended
        = [&states](const SessionView& view) { tell_peer(states, &RecorderPeerSeams::session_ended, view); },
        .mic = recording_mic_work(),
        .video_placed = [&states](const fs::path& video) { library::refresh_thumbnail(states, video.string()); },
    });
    parts->screen = program_start_screen(states);
    parts->starts = std::make_unique<RecordingStarts>(StartServices {
        .session = session_seams(*parts->recorder),
        .settings =
            [current] {
                auto s = current();
                return StartSettings { .capture_enabled = s.video_capture_enabled,
                    .manual_start = s.video_manual_start,
                    .english = s.language == "en" };
            },
        .events = &in.events,
        .notify =
            [notifications = in.notifications](const platform::Notification& n) {
                if (notifications)
                    (void)notifications->notify(n);
            },
        .screen = parts->screen.get(),
        .pointer = [desktop = in.desktop] { return desktop ? desktop->pointer_position() : std::nullopt; },
        .countdown_count = capture::countdown_count(states),
        .take_timer = [&states] { return capture::take_video_timer(states); },
        .clear_timer = [&states] { capture::clear_video_timer(states); },
        .close_region_session = [&states] { capture::cancel_region_session(states, "video region start"); },
        .region_session_gone = [&states] { return capture::wait_region_session_gone(states, std::chrono::seconds(3)); },
        .prewarm_audio
        = [&states](std::string_view phase) { tell_peer(states, &RecorderPeerSeams::prewarm_audio, phase); },
        .drop_prewarmed_audio = [&states] { tell_peer(states, &RecorderPeerSeams::drop_prewarmed_audio); },
        .log = [](std::string_view line) { base::geom_log(line); },
        .error_line = [](std::string_view line) { base::stderr_line(line); },
    });
    auto recorder = std::shared_ptr<Recorder>(parts, parts->recorder.get());
    auto starts = std::shared_ptr<RecordingStarts>(parts, parts->starts.get());
    fill.state(recorder);
    fill.state(starts);
    fill.state(std::shared_ptr<CaptureExclusion>(parts, parts->exclusion.get()));
    // The video editor asks from below.
    fill.state(std::make_shared<video::EditorRecorderSeams>(video::EditorRecorderSeams {
        .recording_active = [&states] { return recording_active(states); },
        .last_recorded_area = [&states] { return last_recorded_area(states); },
        .show_off_capture = [&states](std::string_view label, const std::function<void()>& show) {
            return exclude_window_from_capture(states, label, show);
        },
    }));
    // The launcher's full-screen toggle asks from capture, below.
    if (auto* peers = capture::capture_peer_seams(states)) {
        peers->recording_active = [&states] { return recording_active(states); };
        peers->stop_recording = [&states]() -> std::expected<void, std::string> {
            if (auto stopped = stop_recording(states); !stopped)
                return std::unexpected(stopped.error());
            return {};
        };
        peers->start_fullscreen_recording = [&states]() -> std::expected<void, std::string> {
            if (auto started = start_fullscreen_recording(states); !started)
                return std::unexpected(started.error());
            return {};
        };
    }
    Recorder* r = recorder.get();
    RecordingStarts* st = starts.get();

    ORVANE_BODY(fill, video_start) = [st](commands::VideoStartArgs&& args) -> Result<std::string> {
        return st->start_fullscreen(args.monitor_index);
    };
    ORVANE_BODY(fill, video_start_region)
        = [st, &states](commands::VideoStartRegionArgs&& args) -> Result<void> {
        // A confirm that comes after its region session ended belongs to no
        // session: starting on it would record a region nobody chose now.
        if (!capture::region_session_is_recent(states)) {
            base::geom_log(
                "[stale-confirm] video_start_region arrived after the region session ended: ignored");
            return {};
        }
        std::optional<std::uint64_t> window;
        if (args.follow_hwnd && *args.follow_hwnd > 0)
            window = std::uint64_t(*args.follow_hwnd);
        return st->start_region(
            { std::int32_t(args.x), std::int32_t(args.y), args.width, args.height }, window);
    };
    ORVANE_BODY(fill, video_stop)
        = [st](commands::VideoStopArgs&&) -> Result<std::string> { return st->stop(); };
    ORVANE_BODY(fill, video_standby_start)
        = [st](commands::VideoStandbyStartArgs&&) -> Result<void> { return st->start_from_standby(); };
    ORVANE_BODY(fill, video_open_kept_folder)
        = [r, save_folder, files = in.file_manager](commands::VideoOpenKeptFolderArgs&&) -> Result<void> {
        return open_kept_folder(*r, save_folder, files);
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
    fill.exit_step("shutdown_recorder", [recorder, starts, &states] {
        starts->shut_down();
        if (!recorder->recording() && recorder->saving_since()) {
            // A save already under way finishes on its own thread; the exit
            // gives it a bounded time.
            base::geom_log("[video] shutdown: waiting for the stop / replay save in progress");
            auto began = std::chrono::steady_clock::now();
            while (recorder->saving_since()
                && std::chrono::steady_clock::now() - began < std::chrono::seconds(30))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (recorder->saving_since())
                base::geom_log(fmt::format(
                    "[video] shutdown: stop / replay save still running after {}ms (exiting anyway)",
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count()));
        }
        // A start under way ends within its capture thread's bounds; the
        // recording it stores is then stopped and saved like any other.
        for (int waited_ms = 0; waited_ms < 10'000 && recorder->starting(); waited_ms += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (recorder->recording()) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            auto started = base::spawn_named("ov-video-exit-stop", [recorder, done] {
                (void)recorder->stop();
                done->store(true);
            });
            for (int waited_ms = 0; started && waited_ms < 8000 && !done->load(); waited_ms += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!started)
                base::geom_log(fmt::format(
                    "[video] shutdown: no thread to finish on: {} (exiting anyway)", started.error()));
            else if (!done->load())
                base::geom_log("[video] shutdown: finish did not return in 8s (exiting anyway)");
        }
        // A replay being written is given a few seconds, so a save asked for
        // just before quitting still lands.
        if (auto* peers = recorder_peer_seams(states); peers && peers->replay_saving && peers->replay_saving()) {
            base::geom_log("[video] shutdown: waiting for the replay save in progress");
            if (peers->wait_replay_saved && !peers->wait_replay_saved(std::chrono::seconds(6)))
                base::geom_log("[video] shutdown: replay save still running after 6s (exiting anyway)");
        }
        windowing::shut_down_taskbar_progress(states);
    });
}

commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers)
{
    return { "recorder", module_owner,
        [peers = std::move(peers)](commands::ModuleFill& fill, commands::ModuleContext& c) {
            ModuleInputs inputs { .screen = c.platform.screen_grab.get(),
                .folders = *c.platform.folders,
                .states = c.states,
                .events = c.events,
                .desktop = c.platform.desktop_windows.get(),
                .window_manager = c.platform.window_manager.get(),
                .shell = &c.shell,
                .power = platform::make_linux_power_request("Orvane is recording a video"),
                .notifications = c.platform.notifications.get(),
                .file_manager = c.platform.file_manager.get() };
            if (peers)
                peers(inputs);
            fill_module(fill, std::move(inputs));
        } };
}

}
