#include "capture/face.h"

#include "capture/delivery/capture_output.h"
#include "capture/delivery/fullscreen_recording.h"
#include "capture/grab/grab_chains.h"
#include "capture/grab/grab_housekeeping.h"
#include "capture/region/region_commands.h"
#include "capture/wiring.h"

namespace orvane::capture {

bool region_session_is_recent(const commands::StateRegistry& states)
{
    auto* region = states.get<RegionCapture>();
    return region && region->sessions.recent();
}

void cancel_region_session(const commands::StateRegistry& states, std::string_view reason)
{
    if (auto* region = states.get<RegionCapture>())
        region->sessions.cancel(std::string(reason));
}

void toggle_fullscreen_recording(const commands::StateRegistry& states, std::string_view source)
{
    if (auto* fullscreen = states.get<FullscreenToggle>())
        fullscreen->toggle(source);
}

bool region_request_stale(const commands::StateRegistry& states, std::string_view request)
{
    auto* region = states.get<RegionCapture>();
    return !region || region->sessions.stale_request(request);
}

void take_region_session_for_scroll(const commands::StateRegistry& states)
{
    auto* region = states.get<RegionCapture>();
    if (!region)
        return;
    auto& sessions = region->sessions;
    sessions.store().clear();
    auto& windows = *sessions.seams().overlay;
    windows.freeze_window_hide();
    if (windows.overlay_exists())
        windows.hide_overlay();
    sessions.capture_session_gen.fetch_add(1);
    sessions.tell_page_session_ended();
}

void release_region_session(const commands::StateRegistry& states)
{
    if (auto* region = states.get<RegionCapture>())
        region->sessions.restore_after_session();
}

std::expected<pixels::RgbaImage, std::string> grab_screen_rect(
    const commands::StateRegistry& states, const platform::ScreenRect& rect)
{
    auto* grabs = states.get<ScreenGrabs>();
    if (!grabs)
        return std::unexpected(std::string("the screen grabs are not ready"));
    return grabs->grab_window(rect);
}

std::optional<platform::ScreenRect> monitors_union(platform::ScreenGrab& screen)
{
    auto rect = monitors_union_rect(screen);
    return rect ? std::optional(rect->rect) : std::nullopt;
}

void deliver_scroll_capture(const commands::StateRegistry& states, pixels::RgbaImage image)
{
    auto* output = states.get<CaptureOutput>();
    if (output && output->delivery)
        (void)deliver_scroll_capture(*output->delivery, std::move(image), "scroll");
}

void restore_after_edge_hide(const commands::StateRegistry& states, std::uint32_t hidden)
{
    if (auto* output = states.get<CaptureOutput>())
        restore_after_grab(GrabHideRecord::from_bits(hidden), output->grab_restore.get());
}

bool wait_region_session_gone(const commands::StateRegistry& states, std::chrono::milliseconds bound)
{
    auto* region = states.get<RegionCapture>();
    return region && region->sessions.wait_windows_gone(bound);
}

bool show_countdown_dial(const commands::StateRegistry& states, const std::string& start_payload)
{
    auto* feedback = states.get<Feedback>();
    if (!feedback || !feedback->windows)
        return false;
    if (!feedback->timed.create_window())
        return false;
    if (!feedback->windows->exists(countdown_label))
        return false;
    return feedback->timed.paint_wait(start_payload);
}

void tick_countdown_dial(const commands::StateRegistry& states, const std::string& tick_payload)
{
    if (auto* feedback = states.get<Feedback>(); feedback && feedback->windows)
        feedback->windows->emit_to(countdown_label, "countdown-tick", tick_payload);
}

void hide_countdown_dial(const commands::StateRegistry& states)
{
    if (auto* feedback = states.get<Feedback>())
        feedback->timed.hide_and_park();
}

std::atomic<int>* countdown_count(const commands::StateRegistry& states)
{
    auto* feedback = states.get<Feedback>();
    return feedback ? &feedback->timed.countdown_active() : nullptr;
}

void play_alert_beep(const commands::StateRegistry& states)
{
    if (auto* feedback = states.get<Feedback>())
        feedback->sound.alert("beep");
}

bool file_manager_in_front(platform::DesktopWindows& desktop, std::uint8_t safe_mode_level)
{
    return explorer_in_foreground(desktop, safe_mode_level);
}

std::uint32_t take_video_timer(const commands::StateRegistry& states)
{
    auto* region = states.get<RegionCapture>();
    if (!region)
        return 0;
    std::uint32_t seconds = region->sessions.video_timer().armed_secs();
    region->sessions.video_timer().clear();
    return seconds;
}

void clear_video_timer(const commands::StateRegistry& states)
{
    if (auto* region = states.get<RegionCapture>())
        region->sessions.video_timer().clear();
}

CapturePeerSeams* capture_peer_seams(const commands::StateRegistry& states)
{
    return states.get<CapturePeerSeams>();
}

}
