#include "recorder/start_gates.h"
#include "recorder/texts.h"

#include "base/threads.h"
#include "commands/events.generated.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace orvane::recorder {

namespace {

    using namespace std::chrono_literals;

    const std::string already_recording = "すでに録画中です";

}

SessionSeams session_seams(Recorder& recorder)
{
    return { .start = [&recorder](const StartRequest& request) { return recorder.start(request); },
        .stop = [&recorder] { return recorder.stop(); },
        .holds = [&recorder] { return recorder.recording(); },
        .holds_now = [&recorder] { return recorder.recording_now(); },
        .saving_since = [&recorder] { return recorder.saving_since(); },
        .fitted_area = [&recorder](const StartRequest& request) { return recorder.fitted_area(request); } };
}

RecordingStarts::RecordingStarts(StartServices services)
    : m_services(std::move(services))
    , m_busy_notice(m_services.now)
{
    m_countdown.count = m_services.countdown_count;
}

RecordingStarts::~RecordingStarts()
{
    shut_down();
    std::unique_lock lock(m_threads_mutex);
    m_threads_done.wait(lock, [this] { return m_threads == 0; });
}

void RecordingStarts::log(std::string_view line) const
{
    if (m_services.log)
        m_services.log(line);
}

void RecordingStarts::error_line(std::string_view line) const
{
    if (m_services.error_line)
        m_services.error_line(line);
}

void RecordingStarts::prewarm_audio(std::string_view phase) const
{
    if (m_services.prewarm_audio)
        m_services.prewarm_audio(phase);
}

void RecordingStarts::drop_prewarmed_audio() const
{
    if (m_services.drop_prewarmed_audio)
        m_services.drop_prewarmed_audio();
}

std::chrono::steady_clock::time_point RecordingStarts::now() const
{
    return m_services.now ? m_services.now() : std::chrono::steady_clock::now();
}

void RecordingStarts::pause(std::chrono::milliseconds d) const
{
    if (m_services.sleep)
        m_services.sleep(d);
    else
        std::this_thread::sleep_for(d);
}

void RecordingStarts::spawn(std::function<void()> body)
{
    {
        std::lock_guard lock(m_threads_mutex);
        ++m_threads;
    }
    // The count ends when the closure goes: after the body, however it
    // ended, or at once when no thread could take it.
    std::shared_ptr<void> count(nullptr, [this](void*) {
        std::lock_guard lock(m_threads_mutex);
        --m_threads;
        m_threads_done.notify_all();
    });
    auto counted = [count = std::move(count), body = std::move(body)]() mutable {
        body();
        body = nullptr;
    };
    base::spawn_named("ov-video-start", std::move(counted));
}

bool RecordingStarts::in_use() const
{
    return m_countdown.active.load() || m_standby.present() || m_services.session.holds();
}

bool RecordingStarts::in_use_now() const
{
    return m_countdown.active.load() || m_standby.present_now() || m_slot.busy_now()
        || m_services.session.holds_now();
}

bool RecordingStarts::active() const
{
    return m_slot.phase() != StartPhase::idle || in_use();
}

std::optional<std::chrono::milliseconds> RecordingStarts::countdown_left() const
{
    auto& state = const_cast<CountdownState&>(m_countdown);
    std::lock_guard lock(state.deadline_mutex);
    if (!state.deadline)
        return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*state.deadline - now());
    return std::max(left, 0ms);
}

std::string RecordingStarts::busy_refusal()
{
    bool english = m_services.settings ? m_services.settings().english : false;
    log("[video] start refused: the previous recording is still being saved (A2)");
    if (m_services.events)
        commands::emit(*m_services.events, commands::event::video_start_busy);
    if (m_services.notify && m_busy_notice.due())
        m_services.notify(
            { .title = pick(english, "前の録画を保存しています", "Still saving the previous recording"),
                .body = pick(english, "保存が終わってから始めてください。", "Start again when it's done.") });
    return pick(english, "前の録画を保存しています。保存が終わってから始めてください",
        "The previous recording is still being saved. Start again when it's done");
}

std::expected<void, std::string> RecordingStarts::refuse_while_saving()
{
    // A save older than 120 s no longer holds starts back: a hung join must
    // not keep the recorder unusable.
    auto since = m_services.session.saving_since();
    if (since && now() - *since < 120s)
        return std::unexpected(busy_refusal());
    return {};
}

std::expected<std::string, std::string> RecordingStarts::start_session(
    const StartRequest& request, StartClaim& claim)
{
    if (auto refused = refuse_while_saving(); !refused)
        return std::unexpected(refused.error());
    auto started = m_services.session.start(request);
    if (!started)
        return std::unexpected(started.error());
    stop_if_requested(claim);
    return started->string();
}

void RecordingStarts::stop_if_requested(StartClaim& claim)
{
    bool stop = m_slot.finish(claim.token());
    claim.hand_on();
    if (!stop)
        return;
    log("video start: stop came while starting -> stop now");
    if (auto stopped = m_services.session.stop(); !stopped)
        error_line(fmt::format("[video] stop after start: {}", stopped.error()));
}

void RecordingStarts::abort_start(StartClaim& claim, std::string_view reason)
{
    CleanupMark cleaning(m_slot);
    log(fmt::format("video start aborted: {}", reason));
    m_slot.release(claim.token());
    claim.hand_on();
    drop_prewarmed_audio();
    if (m_standby.take())
        m_standby.generation.fetch_add(1);
    leave_standby_display();
}

void RecordingStarts::leave_standby_display()
{
    if (m_services.clear_timer)
        m_services.clear_timer();
    if (m_services.screen) {
        m_services.screen->hide_frame();
        m_services.screen->hide_standby_hud();
        m_services.screen->esc_needs_changed();
    }
    if (m_services.events)
        commands::emit(*m_services.events, commands::event::video_standby, false);
}

std::expected<std::string, std::string> RecordingStarts::start_fullscreen(
    std::optional<std::size_t> monitor_index, std::optional<platform::DesktopPoint> pointer)
{
    auto settings = m_services.settings ? m_services.settings() : StartSettings {};
    if (!settings.capture_enabled)
        return std::unexpected(std::string("動画キャプチャは現在準備中です"));
    if (active())
        return std::unexpected(already_recording);
    if (auto refused = refuse_while_saving(); !refused)
        return std::unexpected(refused.error());
    auto token = m_slot.claim();
    if (!token)
        return std::unexpected(already_recording);
    StartClaim claim(m_slot, *token);
    StartRequest request { .monitor_index = monitor_index, .pointer = pointer };
    if (m_slot.cleanups() > 0) {
        log("video fullscreen start: previous cleanup running -> start after it");
        claim.hand_on();
        spawn([this, token = *token, request] {
            StartClaim claim(m_slot, token);
            if (!wait_previous_cleanup(
                    m_slot, "fullscreen start", m_services.log, 1s, m_services.now, m_services.sleep))
                return;
            if (auto started = start_session(request, claim); !started)
                error_line(fmt::format("[video] fullscreen start failed: {}", started.error()));
        });
        return std::string();
    }
    return start_session(request, claim);
}

std::expected<std::string, std::string> RecordingStarts::start_fullscreen_at_pointer()
{
    auto pointer = m_services.pointer ? m_services.pointer() : std::nullopt;
    return start_fullscreen(std::nullopt, pointer.value_or(platform::DesktopPoint {}));
}

std::expected<void, std::string> RecordingStarts::start_region(
    platform::ScreenRect region, std::optional<std::uint64_t> window)
{
    auto settings = m_services.settings ? m_services.settings() : StartSettings {};
    if (!settings.capture_enabled)
        return std::unexpected(std::string("動画キャプチャは現在準備中です"));
    if (active())
        return std::unexpected(already_recording);
    auto token = m_slot.claim();
    if (!token)
        return std::unexpected(already_recording);
    // The timer is read before the region session closes, which disarms it.
    std::uint32_t seconds = m_services.take_timer ? m_services.take_timer() : 0;
    if (m_services.close_region_session)
        m_services.close_region_session();
    spawn([this, token = *token, region, window, seconds] {
        region_thread(StartClaim(m_slot, token), region, window, seconds);
    });
    return {};
}

void RecordingStarts::show_fixed_frame(const StartRequest& request)
{
    if (!m_services.screen || !request.region)
        return;
    auto fitted = m_services.session.fitted_area ? m_services.session.fitted_area(request) : std::nullopt;
    m_services.screen->show_fixed_frame(fitted.value_or(*request.region));
}

bool RecordingStarts::counted_down(std::uint32_t seconds, std::uint64_t token)
{
    if (seconds == 0)
        return true;
    CountdownSeams seams { .screen = m_services.screen,
        .stopped = [this, token] { return m_shutting.load() || m_slot.stop_requested(token); },
        .state = &m_countdown,
        .log = m_services.log,
        .now = m_services.now,
        .sleep = m_services.sleep };
    return run_countdown(seams, std::min<std::uint32_t>(seconds, 60));
}

void RecordingStarts::region_thread(
    StartClaim claim, platform::ScreenRect region, std::optional<std::uint64_t> window, std::uint32_t seconds)
{
    if (!m_services.region_session_gone || !m_services.region_session_gone())
        pause(m_services.region_delay);
    if (!wait_previous_cleanup(m_slot, "region start", m_services.log, 1s, m_services.now, m_services.sleep))
        return abort_start(claim, "region: previous cleanup still running");
    if (m_slot.stop_requested(claim.token()))
        return abort_start(claim, "region: stopped before start");
    auto settings = m_services.settings ? m_services.settings() : StartSettings {};
    // With a timer the region counts down and starts, whatever the
    // manual-start setting says.
    if (seconds == 0 && settings.manual_start)
        return enter_standby(std::move(claim), region, window);
    // The devices open while the user watches the countdown.
    if (seconds > 0) {
        show_fixed_frame({ .region = region, .window = window });
        prewarm_audio("countdown");
    }
    // The frame stays up into the recording, which keeps it until its stop;
    // a start that goes no further takes it down with the standby display.
    if (!counted_down(seconds, claim.token()))
        return abort_start(claim, "region: countdown cancelled");
    if (m_slot.stop_requested(claim.token()))
        return abort_start(claim, "region: stopped before session");
    if (auto started = start_session({ .region = region, .window = window }, claim); !started) {
        error_line(fmt::format("[video] start failed: {}", started.error()));
        abort_start(claim, "region: session failed");
    }
}

void RecordingStarts::enter_standby(
    StartClaim claim, platform::ScreenRect region, std::optional<std::uint64_t> window)
{
    m_standby.set({ .since = now(), .window = window, .region = region });
    prewarm_audio("standby");
    if (m_services.screen) {
        m_services.screen->show_adjustable_frame(region);
        m_services.screen->place_standby_hud(region);
    }
    if (m_services.events)
        commands::emit(*m_services.events, commands::event::video_standby, true);
    if (!m_slot.enter_standby(claim.token()))
        return abort_start(claim, "standby: stopped before standby");
    claim.hand_on();
    if (m_services.screen)
        m_services.screen->esc_needs_changed();
    log(fmt::format(
        "video STANDBY region_abs=({},{},{}x{})", region.x, region.y, region.width, region.height));
    std::uint64_t generation = m_standby.generation.fetch_add(1) + 1;
    spawn([this, generation] { standby_watch(generation); });
}

void RecordingStarts::standby_watch(std::uint64_t generation)
{
    auto began = now();
    bool dragging = false;
    bool moved = false; // the HUD went along with a drag since its last placement
    for (;;) {
        // A drag is followed at every frame of the screen, the rest looked at now and then.
        pause(dragging ? 16ms : 60ms);
        if (m_standby.generation.load() != generation) {
            if (moved && m_services.screen) {
                log("video-hud follow: standby ended while moving -> back to the last placed spot");
                m_services.screen->restore_standby_hud();
            }
            return;
        }
        if (now() - began >= m_services.standby_limit) {
            log("video STANDBY: timeout -> cancel");
            cancel_standby();
            return;
        }
        if (!m_services.screen)
            continue;
        auto drag = m_services.screen->frame_drag_state();
        dragging = drag.has_value();
        if (drag) {
            m_services.screen->follow_standby_hud(*drag);
            moved = true;
        }
        if (auto frame = m_services.screen->take_adjusted_frame(); frame && m_standby.adjust(*frame)) {
            log(fmt::format(
                "video STANDBY adjusted -> ({},{},{}x{})", frame->x, frame->y, frame->width, frame->height));
            auto placed = *frame;
            placed.width = std::max(placed.width, 1u);
            placed.height = std::max(placed.height, 1u);
            m_services.screen->place_standby_hud(placed);
            moved = false;
        }
    }
}

std::expected<void, std::string> RecordingStarts::start_from_standby()
{
    if (m_services.screen)
        if (auto frame = m_services.screen->take_adjusted_frame())
            (void)m_standby.adjust(*frame);
    std::optional<StandbyRegion> standby;
    auto token = m_slot.leave_standby_for_start();
    if (token) {
        standby = m_standby.take();
        if (!standby)
            m_slot.release(*token);
    }
    if (!standby) {
        drop_prewarmed_audio();
        return std::unexpected(std::string("待機していません"));
    }
    m_standby.generation.fetch_add(1);
    if (m_services.screen)
        m_services.screen->esc_needs_changed();
    spawn([this, token = *token, standby = *standby] { standby_thread(StartClaim(m_slot, token), standby); });
    return {};
}

void RecordingStarts::standby_thread(StartClaim claim, StandbyRegion standby)
{
    if (m_slot.stop_requested(claim.token()))
        return abort_start(claim, "standby: stopped before countdown");
    // The frame was the user's handle on the region: it stops taking drags
    // and marks what the countdown and then the recording take.
    show_fixed_frame({ .region = standby.region, .window = standby.window });
    std::uint32_t seconds = m_services.take_timer ? m_services.take_timer() : 0;
    bool counted = counted_down(seconds, claim.token());
    if (!counted)
        return abort_start(claim, "standby: countdown cancelled");
    if (m_slot.stop_requested(claim.token()))
        return abort_start(claim, "standby: stopped before session");
    if (m_services.events)
        commands::emit(*m_services.events, commands::event::video_standby, false);
    if (auto started = start_session({ .region = standby.region, .window = standby.window }, claim);
        !started) {
        error_line(fmt::format("[video] standby start failed: {}", started.error()));
        abort_start(claim, "standby: session failed");
    }
}

void RecordingStarts::cancel_standby()
{
    switch (m_slot.request_stop()) {
    case StartPhase::starting:
        log("video standby cancel: cancel the start in progress");
        return;
    case StartPhase::standby:
        if (m_slot.cancel_standby()) {
            CleanupMark cleaning(m_slot);
            (void)m_standby.take();
            m_standby.generation.fetch_add(1);
            drop_prewarmed_audio();
            leave_standby_display();
        }
        return;
    case StartPhase::idle:
        return;
    }
}

std::expected<std::string, std::string> RecordingStarts::stop()
{
    switch (m_slot.request_stop()) {
    case StartPhase::starting:
        log("video stop: cancel the start in progress");
        return std::string();
    case StartPhase::standby:
        cancel_standby();
        return std::string();
    case StartPhase::idle:
        break;
    }
    if (m_services.clear_timer)
        m_services.clear_timer();
    auto stopped = m_services.session.stop();
    if (!stopped)
        return std::unexpected(stopped.error());
    return stopped->string();
}

void RecordingStarts::shut_down()
{
    // A countdown sees the stop within its 100 ms turn; a watcher sees the
    // new generation.
    m_shutting.store(true);
    m_slot.reset();
    (void)m_standby.take();
    m_standby.generation.fetch_add(1);
    drop_prewarmed_audio();
}

}
