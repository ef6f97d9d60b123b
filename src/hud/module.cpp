#include "hud/module.h"

#include "base/logs.h"
#include "commands/owner_12.generated.h"
#include "hud/audio_devices.h"
#include "hud/face.h"
#include "platform/marker_window.h"
#include "video/face.h"
#include "hud/recording_audio.h"
#include "hud/recording_overlays.h"
#include "settings/face.h"
#include "settings/settings_store.h"

#include <fmt/format.h>

namespace orvane::hud {

namespace {

    settings::AppSettings settings_of(commands::StateRegistry& states)
    {
        auto* settings = settings::settings_state(states);
        return settings ? settings->current() : settings::AppSettings {};
    }

    void load_volume_checks(commands::StateRegistry& states, HudAudio& hud)
    {
        std::call_once(hud.volume_checks_loaded, [&] {
            auto* store = settings::settings_state(states);
            if (auto local = store ? store->folders().local_data() : std::unexpected(std::string()); local)
                hud.volume_checks.load(*local / "loopback-volume-check.txt");
        });
    }

}

std::expected<std::array<bool, 2>, std::string> toggle_mute(
    AudioState& state, const std::optional<std::string>& which, bool english)
{
    if (!state.recording())
        return std::unexpected(std::string(english ? "Not recording" : "録画していません"));
    AudioSource source = AudioSource::system;
    if (which == "sys")
        source = AudioSource::system;
    else if (which == "mic" || state.has_mic)
        source = AudioSource::mic;
    auto& muted = state.muted(source);
    muted = !muted;
    std::array<bool, 2> now { state.sys_muted, state.mic_muted };
    base::geom_log(fmt::format("[video] mute sys={} mic={}", now[0], now[1]));
    return now;
}

std::expected<std::array<bool, 2>, std::string> toggle_recording_mute(
    commands::StateRegistry& states, const std::optional<std::string>& which)
{
    auto* settings = settings::settings_state(states);
    const bool english = settings && settings->ui_language_flag().english();
    auto* hud = states.get<HudAudio>();
    if (!hud)
        return std::unexpected(std::string(english ? "Not recording" : "録画していません"));
    return toggle_mute(hud->state, which, english);
}

std::unique_ptr<recorder::AudioFeed> make_recording_audio_feed(
    commands::StateRegistry& states, const settings::AppSettings& settings, MicLayout layout)
{
    auto* hud = states.get<HudAudio>();
    auto options = feed_options(settings, layout);
    if (!hud || !options)
        return nullptr;
    load_volume_checks(states, *hud);
    // A feed opened during the standby serves when it records the same sources.
    if (auto handle = hud->standby.take()) {
        auto feed = join_prewarmed_audio(std::move(*handle));
        auto wanted = *options;
        if (feed && !wanted.mic)
            wanted.layout = feed->options().layout; // one source: the layout changes nothing
        if (feed && feed->options() == wanted)
            return feed;
        if (feed)
            feed->stop();
    }
    return std::make_unique<RecordingAudioFeed>(hud->capture, hud->state, std::move(*options), &hud->volume_checks);
}

std::unique_ptr<recorder::FrameOverlay> make_recording_overlay(
    const recorder::OverlayConfig& config, std::int32_t origin_x, std::int32_t origin_y)
{
    return overlay_state_new(config, origin_x, origin_y, linux_overlay_desktop());
}

void enter_standby_audio(commands::StateRegistry& states, const settings::AppSettings& settings, std::string_view phase)
{
    auto* hud = states.get<HudAudio>();
    if (!hud)
        return;
    load_volume_checks(states, *hud);
    hud->standby.keep(spawn_audio_prewarm(settings, [hud](const settings::AppSettings& chosen) {
        auto options = feed_options(chosen, MicLayout::separate);
        return options ? std::make_unique<RecordingAudioFeed>(hud->capture, hud->state, std::move(*options), &hud->volume_checks)
                       : nullptr;
    }, std::string(phase)));
}

void stop_standby_audio(commands::StateRegistry& states)
{
    if (auto* hud = states.get<HudAudio>())
        hud->standby.stop();
}

RecordingFrame* recording_frame(commands::StateRegistry& states) { return states.get<RecordingFrame>(); }

ReplayDot* replay_dot(commands::StateRegistry& states) { return states.get<ReplayDot>(); }

RecorderSnapshot recorder_snapshot(commands::StateRegistry& states)
{
    auto view = recorder::recorder_session_view(states);
    if (!view)
        return {};
    auto* replay = replay_control(states);
    return { .session = RecorderSnapshot::Session { .output = view->output,
        .parts_folder = view->parts_folder,
        .mic_sidecar = view->mic_sidecar,
        .started = view->started,
        .paused_total = view->paused_total,
        .pause_started = view->pause_started,
        .paused = view->paused,
        .replay = view->replay,
        .saving = view->replay && replay && replay->saving(),
        .following = view->following,
        .window = view->window,
        .window_notice = view->window_notice } };
}

namespace {

    platform::ScreenBox box_of(const platform::ScreenRect& r)
    {
        return { r.x, r.y, std::int32_t(r.width), std::int32_t(r.height) };
    }

    std::optional<platform::ScreenRect> rect_of(const std::optional<platform::ScreenBox>& box)
    {
        if (!box || box->width <= 0 || box->height <= 0)
            return std::nullopt;
        return platform::ScreenRect { box->x, box->y, std::uint32_t(box->width), std::uint32_t(box->height) };
    }

    // The recorder's requests, each looking its window or part up at each
    // call: one a program lacks (a test's) is a no-op.
    std::shared_ptr<recorder::RecorderPeerSeams> recorder_seams(commands::StateRegistry& states)
    {
        auto frame = [&states] { return recording_frame(states); };
        auto window = [&states] { return recording_hud(states); };
        return std::make_shared<recorder::RecorderPeerSeams>(recorder::RecorderPeerSeams {
            .show_frame = [frame](const platform::ScreenRect& r) {
                if (auto* shown = frame())
                    shown->show_frame(box_of(r));
            },
            .show_adjustable_frame = [frame](const platform::ScreenRect& r) {
                if (auto* shown = frame())
                    shown->show_frame_adjustable(box_of(r));
            },
            .hide_frame = [frame] {
                if (auto* shown = frame())
                    shown->hide_frame();
            },
            .take_adjusted_frame = [frame] {
                auto* shown = frame();
                return rect_of(shown ? shown->take_adjusted_frame() : std::nullopt);
            },
            .frame_drag_state = [frame] {
                auto* shown = frame();
                return rect_of(shown ? shown->frame_drag_state() : std::nullopt);
            },
            .place_standby_hud = [window](const platform::ScreenRect& r) {
                if (auto* hud = window())
                    (void)hud->place(box_of(r), false, true);
            },
            .follow_standby_hud = [window](const platform::ScreenRect& r) {
                if (auto* hud = window())
                    hud->follow(box_of(r));
            },
            .restore_standby_hud = [window] {
                if (auto* hud = window())
                    hud->restore_last_spot();
            },
            .hide_standby_hud = [window] {
                if (auto* hud = window())
                    hud->hide();
            },
            .session_began = [&states](const recorder::SessionView& view) { session_began(states, view); },
            .session_ended = [&states](const recorder::SessionView& view) { session_ended(states, view); },
            .prewarm_audio = [&states](std::string_view phase) {
                enter_standby_audio(states, settings::settings_or_defaults(states), phase);
            },
            .drop_prewarmed_audio = [&states] { stop_standby_audio(states); },
            .replay_saving = [&states] {
                auto* replay = replay_control(states);
                return replay && replay->saving();
            },
            .wait_replay_saved = [&states](std::chrono::milliseconds bound) {
                auto* replay = replay_control(states);
                return !replay || replay->wait_saved(bound);
            },
        });
    }

}

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    fill.state(recorder_seams(in.states));
    if (in.frame_window)
        fill.state(std::make_shared<RecordingFrame>(in.frame_window));
    if (in.dot_window)
        fill.state(std::make_shared<ReplayDot>(in.dot_window));
    fill_hud_window_and_replay(fill, in);
    if (!in.capture)
        return;
    auto& states = in.states;
    auto hud = std::make_shared<HudAudio>(*in.capture, in.clock, [&states] { return settings_of(states); });
    fill.state(hud);
    // A save's new gains reach a running recording and the meters at once;
    // new devices reach the meters through a monitor started on them.
    fill.effect(settings::effect::publish_live_audio_mix,
        std::function<void(std::uint64_t)>([raw = hud.get()](std::uint64_t word) { raw->state.live_gains = word; }));
    fill.effect(settings::effect::restart_level_monitor,
        std::function<void()>([raw = hud.get()] { raw->monitor.restart(); }));
    auto* capture = in.capture;
    ORVANE_BODY(fill, video_audio_devices) = [capture]() -> std::expected<commands::AudioDeviceList, std::string> {
        auto devices = capture->list_endpoints();
        if (!devices)
            return std::unexpected("enumerator: " + devices.error());
        return device_list_record(*devices);
    };
    auto* raw = hud.get();
    ORVANE_BODY(fill, video_audio_levels) = [raw](commands::VideoAudioLevelsArgs&& args) {
        return commands::Result<commands::AudioLevels>(raw->monitor.poll(args.reset.value_or(false)));
    };
    ORVANE_BODY(fill, video_status) = [raw, recorder = in.recorder, &clock = in.clock, &states]() {
        auto snapshot = recorder ? recorder() : recorder_snapshot(states);
        return commands::Result<commands::RecordingStatus>(raw->status.read(snapshot, raw->state, clock.monotonic_now()));
    };
    ORVANE_BODY(fill, video_mute)
        = [&states](commands::VideoMuteArgs&& args) { return toggle_recording_mute(states, args.which); };
}

commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers)
{
    return { "hud", module_owner,
        [peers = std::move(peers)](commands::ModuleFill& fill, commands::ModuleContext& c) {
            ModuleInputs inputs { .capture = c.platform.audio_capture.get(),
                .clock = *c.platform.clock,
                .states = c.states,
                // A platform without a screen (a test's) has no frame.
                .frame_window = !c.platform.screen_grab
                    ? RecordingFrame::MakeWindow()
                    : [](auto on_pointer) {
                          auto window = platform::make_x11_marker_window(std::move(on_pointer));
                          return window ? std::move(*window) : nullptr;
                      },
                .dot_window = !c.platform.screen_grab ? ReplayDot::MakeWindow() : [] {
                    auto window = platform::make_x11_marker_window({});
                    return window ? std::move(*window) : nullptr;
                },
                .shell = &c.shell,
                .manager = c.platform.window_manager.get(),
                .screen = c.platform.screen_grab.get(),
                .pointer = c.platform.pointer_warp.get(),
                .folders = c.platform.folders.get(),
                .events = &c.events,
                .notifications = c.platform.notifications.get(),
                .tray_shown = [area = c.platform.notification_area.get()] {
                    return !area || area->place() != platform::TrayPlace::none;
                },
                .effects = &c.effects };
            if (peers)
                peers(inputs);
            fill_module(fill, std::move(inputs));
        } };
}

}
