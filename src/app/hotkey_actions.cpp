#include "app/hotkey_actions.h"

#include "app/run.h"
#include "capture/delivery/no_selection.h"
#include "capture/region/region_commands.h"
#include "capture/delivery/capture_output.h"
#include "capture/face.h"
#include "base/logs.h"
#include "clipboard/face.h"
#include "hud/face.h"
#include "input/face.h"
#include "library/clipboard_copy.h"
#include "library/listing.h"
#include "settings/face.h"
#include "recorder/module.h"
#include "recorder/face.h"
#include "settings/settings_store.h"
#include "windowing/module.h"

#include <fmt/format.h>

namespace orvane::app {

namespace {

using Outcome = std::expected<void, std::string>;

// The owner's state exists once the capture module is filled, which a
// platform without a screen skips: the action then says so.
template<class State, class Body> auto with_state(commands::StateRegistry& states, Body body)
{
    return [&states, body]() -> Outcome {
        auto* state = states.get<State>();
        if (!state)
            return std::unexpected(std::string("capture is not available on this display"));
        return body(*state);
    };
}

template<class T> Outcome done(const std::expected<T, std::string>& result)
{
    if (!result)
        return std::unexpected(result.error());
    return {};
}

}

input::HotkeyActions hotkey_actions(commands::StateRegistry& states)
{
    using input::HotkeyAction;
    input::HotkeyActions actions;
    auto set = [&actions](HotkeyAction action, std::function<Outcome()> body) {
        actions.run[std::size_t(action)] = std::move(body);
    };
    auto region = [&states](capture::RegionMode mode) {
        return with_state<capture::RegionCapture>(
            states, [mode](capture::RegionCapture& region) { return region.sessions.gate(mode); });
    };
    set(HotkeyAction::region, region(capture::RegionMode::image));
    set(HotkeyAction::ocr, region(capture::RegionMode::ocr));
    set(HotkeyAction::translate, region(capture::RegionMode::translate));
    set(HotkeyAction::scroll, region(capture::RegionMode::scroll));
    set(HotkeyAction::video, with_state<capture::RegionCapture>(states, [](capture::RegionCapture& region) {
        return region.sessions.start_video_capture();
    }));
    set(HotkeyAction::full_screen, with_state<capture::CaptureOutput>(states, [](capture::CaptureOutput& output) {
        return done(capture::capture_full_screen(*output.no_selection));
    }));
    set(HotkeyAction::window, with_state<capture::CaptureOutput>(states, [](capture::CaptureOutput& output) {
        return done(capture::capture_active_window(*output.no_selection));
    }));
    set(HotkeyAction::last_region, with_state<capture::CaptureOutput>(states, [](capture::CaptureOutput& output) {
        return capture::capture_last_region(*output.no_selection);
    }));
    // The countdown runs on a thread of its own and reports for itself.
    set(HotkeyAction::timed, with_state<capture::RegionCapture>(states, [](capture::RegionCapture& region) -> Outcome {
        if (region.start_timed_capture)
            region.start_timed_capture();
        return {};
    }));
    auto clip_popup = [states = &states](std::string_view tab) {
        return [states, tab]() -> Outcome {
            auto* face = clipboard::clipboard_face(*states);
            if (!face) {
                base::geom_log("[hotkey] clip popup: the clipboard history is not available");
                return std::unexpected(std::string("the clipboard history is not available"));
            }
            face->open_popup(tab);
            return {};
        };
    };
    // The toggle writes its own refusal; the save's is the dispatcher's line.
    set(HotkeyAction::video_replay, [states = &states]() -> Outcome {
        if (auto* replay = hud::replay_control(*states))
            replay->toggle_reporting();
        return {};
    });
    set(HotkeyAction::video_replay_save, [states = &states]() -> Outcome {
        auto* replay = hud::replay_control(*states);
        if (!replay)
            return std::unexpected(std::string(hud::replay_not_running));
        return replay->save();
    });
    // The recording panel's own roads: its record-full-screen toggle, its
    // pause and its mute. The pause and the mute answer "Not recording"
    // when none runs, which the hotkey drops.
    set(HotkeyAction::video_full_screen, [states = &states]() -> Outcome {
        capture::toggle_fullscreen_recording(*states, "hotkey");
        return {};
    });
    set(HotkeyAction::video_pause, [states = &states]() -> Outcome {
        if (auto paused = recorder::toggle_recording_pause(*states))
            base::geom_log(fmt::format("[hotkey] video pause -> {}", *paused));
        return {};
    });
    set(HotkeyAction::video_mute, [states = &states]() -> Outcome {
        (void)hud::toggle_recording_mute(*states, std::nullopt);
        return {};
    });
    set(HotkeyAction::clipboard_popup, clip_popup("history"));
    set(HotkeyAction::clipboard_templates_popup, clip_popup("templates"));
    // The region hotkey is "start / stop": while any recording runs (a
    // start, a countdown, a standby, a session) it stops that one instead
    // of opening a region over it.
    actions.recording_active = [states = &states] { return recorder::recording_active(*states); };
    actions.stop_recording = [states = &states]() -> Outcome { return done(recorder::stop_recording(*states)); };
    set(HotkeyAction::show_window, [states = &states]() -> Outcome {
        if (auto* main = windowing::main_window_of(states))
            main->restore();
        return {};
    });
    return actions;
}

namespace {

    // The installed package's documentation, then the README of the checkout
    // a build tree lies in.
    std::expected<std::filesystem::path, std::string> local_manual(const platform::Folders& folders)
    {
        auto executable = folders.executable();
        if (!executable)
            return std::unexpected(executable.error());
        auto prefix = executable->parent_path().parent_path();
        for (const auto& candidate : { prefix / "share" / "doc" / "orvane" / "README.md", prefix / "README.md" }) {
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error))
                return candidate;
        }
        return std::unexpected(std::string("no manual on this computer"));
    }

}

windowing::TrayOwners tray_owners(App& app)
{
    auto* states = app.states;
    auto& platform = app.platform;
    auto active_folder = [states, folders = platform.folders.get()]() -> std::expected<std::filesystem::path, std::string> {
        auto* settings = states->get<settings::SettingsState>();
        auto record = settings ? settings->current() : settings::AppSettings {};
        return settings::active_save_dir(
            { record.save_dir, record.save_dir_2, record.save_dir_3, record.save_slot }, *folders);
    };
    auto region = [states](std::string_view mode) -> std::optional<std::string> {
        auto* capture = states->get<capture::RegionCapture>();
        if (!capture)
            return std::string("capture is not available on this display");
        auto chosen = mode == "scroll" ? capture::RegionMode::scroll
            : mode == "ocr"            ? capture::RegionMode::ocr
            : mode == "translate"      ? capture::RegionMode::translate
                                       : capture::RegionMode::image;
        if (auto started = capture->sessions.gate(chosen); !started)
            return started.error();
        return std::nullopt;
    };
    return {
        .region_capture_gate = region,
        .full_capture =
            [states] {
                if (auto* output = states->get<capture::CaptureOutput>())
                    (void)capture::capture_full_screen_from_app(output->no_selection);
            },
        .timed_capture =
            [states] {
                if (auto* capture = states->get<capture::RegionCapture>(); capture && capture->start_timed_capture)
                    capture->start_timed_capture();
            },
        .last_region =
            [states] {
                if (auto* output = states->get<capture::CaptureOutput>())
                    capture::capture_last_region_from_launcher(*output->no_selection, "tray");
            },
        // A running recording stops (and is saved), a countdown or standby
        // ends; otherwise the region session opens in its video mode, whose
        // selection starts one.
        .video_toggle =
            [states] {
                if (recorder::recording_active(*states)) {
                    if (auto stopped = recorder::stop_recording(*states); !stopped)
                        base::stderr_line("[video] stop: " + stopped.error());
                    return;
                }
                if (auto* capture = states->get<capture::RegionCapture>())
                    (void)capture->sessions.start_video_capture();
            },
        .replay_toggle =
            [states] {
                if (auto* replay = hud::replay_control(*states))
                    replay->toggle_reporting();
            },
        .replay_save = [states]() -> std::expected<void, std::string> {
            auto* replay = hud::replay_control(*states);
            if (!replay)
                return std::unexpected(std::string(hud::replay_not_running));
            return replay->save();
        },
        .clip_popup_open =
            [states](std::string_view which) {
                if (auto* face = clipboard::clipboard_face(*states))
                    face->open_popup(which);
            },
        .latest_image_capture = [active_folder]() -> std::optional<std::filesystem::path> {
            auto folder = active_folder();
            if (!folder)
                return std::nullopt;
            return library::newest_image_capture(*folder);
        },
        .copy_to_clipboard =
            [clipboard = platform.clipboard_writer.get(), codec = platform.image_codec.get()](
                const std::filesystem::path& path) { return library::copy_capture_to_clipboard(*clipboard, path, *codec); },
        .open_save_folder = [active_folder, opener = platform.opener.get()]() -> std::expected<void, std::string> {
            auto folder = active_folder();
            if (!folder)
                return std::unexpected(folder.error());
            return opener->open_path(*folder);
        },
        .open_url = [opener = platform.opener.get()](std::string_view url) { return opener->open_url(url); },
        .open_local_manual = [opener = platform.opener.get(), folders = platform.folders.get()]()
            -> std::expected<void, std::string> {
            auto manual = local_manual(*folders);
            if (!manual)
                return std::unexpected(manual.error());
            return opener->open_path(*manual);
        },
        .show_failure =
            [dialogs = platform.dialogs.get()](std::string_view title, std::string_view body) {
                if (dialogs)
                    dialogs->show_message({ .title = std::string(title), .message = std::string(body),
                                              .kind = platform::MessageKind::error },
                        [](std::optional<std::size_t>) {});
            },
        // The emergency stop: a standby's frame and panel go too.
        .cancel_capture =
            [states] {
                recorder::cancel_standby(*states);
                if (auto* capture = states->get<capture::RegionCapture>())
                    capture->sessions.cancel(std::string("tray-cancel"));
            },
    };
}

windowing::LauncherSeams launcher_seams(commands::StateRegistry& states)
{
    auto* registry = &states;
    return {
        .region_session_recent = [registry] { return capture::region_session_is_recent(*registry); },
        .recording_active = [registry] { return recorder::recording_active(*registry); },
        .replay_running = [registry] { return recorder::recorder_runs_replay(*registry); },
        .start_video_region = [registry]() -> std::expected<void, std::string> {
            auto* capture = registry->get<capture::RegionCapture>();
            if (!capture)
                return std::unexpected(std::string("capture is not available on this display"));
            return capture->sessions.start_video_capture();
        },
        .stop_recording = [registry]() -> std::expected<void, std::string> {
            if (auto stopped = recorder::stop_recording(*registry); !stopped)
                return std::unexpected(stopped.error());
            return {};
        },
        .hide_dock_for_session = {},
        .mark_composite_stale = [registry] {
            if (auto* capture = registry->get<capture::RegionCapture>())
                capture->sessions.mark_composite_stale();
        },
        .wheel_turned = [registry] { input::clear_modifier_taps(*registry); },
    };
}

}
