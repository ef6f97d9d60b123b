#include "capture/region/region_session.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

namespace orvane::capture {

namespace {

std::uint64_t saturating_age(std::uint64_t now, std::uint64_t then)
{
    return now > then ? now - then : 0;
}

constexpr std::uint64_t recent_start_ms = 30'000;
constexpr std::uint64_t recent_visible_ms = 3'000;
constexpr std::uint64_t composite_stale_ms = 180'000;

// The stand-in of every peer left null: does nothing and answers defaults.
class NoPeers final : public RegionOverlayWindows,
                      public RegionDesktop,
                      public RegionSessionSettings,
                      public RegionSessionHost {
public:
    bool overlay_exists() override { return false; }
    std::expected<bool, std::string> overlay_visible() override { return false; }
    std::expected<void, std::string> create_overlay() override { return {}; }
    void hide_overlay() override { }
    void hide_overlay_for_session() override { }
    void freeze_window_hide() override { }
    bool refresh_overlay_onglass() override { return false; }

    bool hide_main_for_capture() override { return false; }
    bool main_off_glass() override { return false; }
    bool restore_main_after_capture() override { return false; }
    void dismiss_toast_for_capture() override { }
    void remember_foreground() override { }
    void restore_foreground() override { }

    bool region_live_display() override { return false; }
    bool video_capture_enabled() override { return false; }
    std::uint32_t video_timer_setting() override { return 0; }
    std::uint8_t safe_mode_level() override { return 3; }
    bool ui_english() override { return false; }

    void start_freeze_thread(FreezeRequest) override { }
    void end_warm_monitor_grabs() override { }
    void release_cursor_clip() override { }
    void schedule_esc_grab_refresh() override { }
    void emit(std::string_view, std::string) override { }
    bool scroll_running() override { return false; }
    void request_scroll_abort() override { }
    std::string describe_monitors() override { return {}; }
    void region_start_failed(std::string_view, std::string_view) override { }
    void start_clip_watch() override { }
};

RegionSessionSeams with_stand_ins(RegionSessionSeams seams)
{
    if (seams.overlay && seams.desktop && seams.settings && seams.host)
        return seams;
    auto none = std::make_shared<NoPeers>();
    if (!seams.overlay)
        seams.overlay = none;
    if (!seams.desktop)
        seams.desktop = none;
    if (!seams.settings)
        seams.settings = none;
    if (!seams.host)
        seams.host = none;
    return seams;
}

}

bool region_session_recent(const RecencyStamps& s)
{
    if (s.started_ms == 0)
        return false;
    if (saturating_age(s.now_ms, s.started_ms) < recent_start_ms)
        return true;
    return s.overlay_visible_ms >= s.started_ms && saturating_age(s.now_ms, s.overlay_visible_ms) < recent_visible_ms;
}

std::string_view region_mode_name(RegionMode mode)
{
    switch (mode) {
    case RegionMode::image:
        return "Image";
    case RegionMode::ocr:
        return "Ocr";
    case RegionMode::translate:
        return "Translate";
    case RegionMode::scroll:
        return "Scroll";
    case RegionMode::video:
        return "Video";
    }
    return "Image";
}

std::uint32_t clamp_video_timer_secs(std::uint32_t setting)
{
    if (setting == 0)
        return 3;
    return setting > 60 ? 60 : setting;
}

RegionSessions::RegionSessions(platform::Clock& clock, RegionSessionSeams seams)
    : m_clock(clock)
    , m_seams(with_stand_ins(std::move(seams)))
{
}

std::uint64_t RegionSessions::now_ms() const
{
    auto since_epoch = m_clock.wall_now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

void RegionSessions::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

bool RegionSessions::overlay_exists() const
{
    return m_seams.overlay->overlay_exists();
}

bool RegionSessions::overlay_visible() const
{
    // Shown by its warm-up or its on-glass composite only, which let go as
    // soon as a session starts. Either may begin while the window is being
    // looked at (the look waits for the main thread, which shows the window
    // first), so the flags are read again after it.
    auto shown_for_itself = [this] { return overlay_warming.load() || overlay_compositing.load(); };
    if (shown_for_itself() || !overlay_exists())
        return false;
    auto visible = m_seams.overlay->overlay_visible();
    if (!visible) {
        log("overlay visibility query failed: " + visible.error());
        return false;
    }
    return *visible && !shown_for_itself();
}

bool RegionSessions::recent() const
{
    return region_session_recent({ started_ms.load(), overlay_last_visible_ms.load(), now_ms() });
}

bool RegionSessions::live(std::uint64_t seq) const
{
    return seq == session_seq.load() && seq != ending_seq.load() && started_ms.load() != 0;
}

std::expected<void, std::string> RegionSessions::start(StartFlags flags)
{
    if (flags.scroll)
        m_seams.host->prepare_scroll_status();
    auto swallow = [&](std::uint64_t stamp, std::uint64_t now) {
        bool visible = overlay_visible();
        bool scroll = m_seams.host->scroll_running();
        log(fmt::format("region-start SWALLOWED by debounce (session age {}ms) overlay_visible={} scroll={}",
            saturating_age(now, stamp), visible, scroll));
        m_seams.host->end_warm_monitor_grabs();
        return std::expected<void, std::string>();
    };

    // Debounce. Two starts racing past the rule would both open a session, so
    // the stamp is claimed by compare-and-swap: the loser is swallowed too.
    std::uint64_t now = now_ms();
    std::uint64_t stamp = started_ms.load();
    if (region_session_recent({ stamp, overlay_last_visible_ms.load(), now }))
        return swallow(stamp, now);

    std::uint64_t composite = last_onglass_composite_ms.load();
    if (composite != 0 && now != 0 && saturating_age(now, composite) >= composite_stale_ms) {
        log("[onglass-guard] session entry: composite stale — 150ms ritual first (L401)");
        m_seams.overlay->refresh_overlay_onglass();
        last_onglass_composite_ms.store(now_ms());
        now = now_ms();
    }

    std::uint64_t claimed = now == 0 ? 1 : now;
    if (!started_ms.compare_exchange_strong(stamp, claimed)) {
        // Another start claimed the stamp between our read and now.
        return swallow(stamp, now);
    }

    // Before the overlay exists: the focus is still where the user was. A
    // swallowed start never gets here, so it cannot note our own overlay.
    m_seams.desktop->remember_foreground();
    m_seams.host->schedule_esc_grab_refresh();
    session_video.store(flags.video);
    std::uint64_t seq = session_seq.fetch_add(1) + 1;
    log(fmt::format("region-start ocr={} translate={} scroll={} countdown={} video={}{}", flags.ocr, flags.translate,
        flags.scroll, flags.countdown, flags.video, m_seams.host->describe_monitors()));

    m_seams.host->start_clip_watch();
    std::uint64_t generation = capture_session_gen.fetch_add(1) + 1;
    bool live = m_seams.settings->region_live_display();
    bool frozen = flags.countdown || !live;
    m_seams.desktop->dismiss_toast_for_capture();
    session_frozen.store(frozen);

    if (auto created = m_seams.overlay->create_overlay(); !created) {
        m_seams.host->region_start_failed("overlay window", created.error());
        freeze_settled(seq); // no freeze thread runs
        end_session("region-start-failed: overlay window", seq);
        return std::unexpected(created.error());
    }
    // Left shown by a warm-up or a pass the session cut short, the window's
    // page would paint a screen-sized frame of nothing as soon as the
    // session's event came, before its image: tens of milliseconds at 4K in
    // the one web process, which the image's own frame then waits for.
    if (overlay_warming.load() || overlay_compositing.load())
        m_seams.overlay->hide_overlay_for_session();
    m_seams.host->start_freeze_thread(FreezeRequest {
        .seq = seq,
        .generation = generation,
        .freeze = frozen,
        .timed = false,
        .ocr = flags.ocr,
        .translate = flags.translate,
        .scroll = flags.scroll,
        .video = flags.video,
    });
    return {};
}

void RegionSessions::freeze_settled(std::uint64_t seq)
{
    {
        std::lock_guard lock(m_settled_mutex);
        if (freeze_settled_seq.load() < seq)
            freeze_settled_seq.store(seq);
    }
    m_settled.notify_all();
}

bool RegionSessions::wait_windows_gone(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const std::uint64_t seq = session_seq.load();
    {
        std::unique_lock lock(m_settled_mutex);
        if (!m_settled.wait_until(lock, deadline, [&] { return freeze_settled_seq.load() >= seq; })) {
            log(fmt::format("[teardown] the freeze thread of session {} did not settle in {}ms", seq, bound.count()));
            return false;
        }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return m_seams.overlay->windows_off_glass(std::max(left, std::chrono::milliseconds(0)));
}

bool RegionSessions::release_session()
{
    std::uint64_t stamp = started_ms.exchange(0);
    if (stamp != 0) {
        std::uint64_t now = now_ms();
        log(fmt::format("region-session END (lived {}ms)", saturating_age(now, stamp)));
        last_onglass_composite_ms.store(now);
    }
    m_seams.host->release_cursor_clip();
    m_seams.host->stop_seam_stick();
    m_seams.host->schedule_esc_grab_refresh();
    m_seams.host->release_session_keys();
    return stamp != 0;
}

void RegionSessions::restore_after_session()
{
    if (release_session())
        m_seams.desktop->restore_foreground();
}

void RegionSessions::teardown_session()
{
    bool ended = release_session();
    // A main window that had the focus when it was hidden takes it back;
    // otherwise the focus goes back to the window the user was in.
    if (!m_seams.desktop->restore_main_after_capture() && ended)
        m_seams.desktop->restore_foreground();
}

void RegionSessions::restore_main_window()
{
    if (!m_seams.desktop->restore_main_after_capture())
        m_seams.desktop->restore_foreground();
}

void RegionSessions::tell_page_session_ended() { m_seams.host->emit("region-session-ended", "null"); }

bool RegionSessions::end_session(std::string_view reason, std::optional<std::uint64_t> expected_seq)
{
    if (expected_seq && *expected_seq != session_seq.load()) {
        log(fmt::format("[teardown] {} ignored: session {} is no longer current (now {})", reason, *expected_seq,
            session_seq.load()));
        return false;
    }
    log(fmt::format("[teardown] {}", reason));
    mark_ending();
    ended_session_started_ms.store(started_ms.load());
    tell_page_session_ended();
    m_seams.overlay->freeze_window_hide();
    m_store.clear();
    m_seams.overlay->hide_overlay();
    teardown_session();
    return true;
}

void RegionSessions::overlay_page_gone()
{
    overlay_ready.store(false);
    if (recent())
        end_session("overlay-page-gone", session_seq.load());
    else
        log("[teardown] overlay page gone between sessions");
    // A clip outliving the page would trap the pointer with nobody left to lift it.
    m_seams.host->release_cursor_clip();
}

void RegionSessions::cancel(std::optional<std::string> reason, std::optional<std::uint64_t> expected_seq)
{
    if (m_seams.host->scroll_running())
        m_seams.host->request_scroll_abort();
    m_video_timer.clear();
    // A live session always has its overlay; asking the main thread about the
    // window can go unanswered under load, and an Esc must still end it.
    if (recent() || overlay_exists())
        end_session(reason ? *reason : "cancel-unspecified", expected_seq);
    else if (!expected_seq || *expected_seq == session_seq.load())
        m_store.clear();
    restore_main_window();
}

bool RegionSessions::stale_request(std::string_view name)
{
    std::uint64_t stamp = started_ms.load();
    if (stamp != 0 && stamp != ended_session_started_ms.load())
        return false;
    log(fmt::format("[stale-confirm] {} arrived after the region session ended: ignored", name));
    return true;
}

KeyRoute RegionSessions::route_region_key(std::uint8_t key_index, const PopupKeys& popup) const
{
    if (key_index > 6 || (popup.registered_mask & (1u << key_index)) == 0)
        return KeyRoute::not_a_popup_key;
    if (!recent() && popup.opened_without_activation && popup.open)
        return KeyRoute::to_popup;
    return KeyRoute::swallow;
}

std::expected<void, std::string> RegionSessions::gate(RegionMode mode)
{
    std::uint8_t level = m_seams.settings->safe_mode_level();
    if (level == 0) {
        bool english = m_seams.settings->ui_english();
        return std::unexpected(
            std::string(english ? "Region capture is currently unavailable" : "領域選択キャプチャは現在無効です"));
    }
    log(fmt::format("[trigger] app-ui mode={}", region_mode_name(mode)));
    auto run = [this, mode] { region_start_thread(mode); };
    if (m_seams.spawn)
        m_seams.spawn(run);
    else
        run();
    return {};
}

void RegionSessions::region_start_thread(RegionMode mode)
{
    if (overlay_visible())
        return;
    // The frozen screen must not show the window the capture was asked from.
    if (m_seams.desktop->hide_main_for_capture()) {
        if (!m_seams.desktop->main_off_glass())
            m_clock.sleep_for(std::chrono::milliseconds(250));
    }
    std::expected<void, std::string> started;
    switch (mode) {
    case RegionMode::video:
        started = start_video_region_session();
        break;
    default:
        started = start({ .ocr = mode == RegionMode::ocr,
            .translate = mode == RegionMode::translate,
            .scroll = mode == RegionMode::scroll });
    }
    if (!started) {
        log(fmt::format("[capture] region capture error (app-ui {}): {}", region_mode_name(mode), started.error()));
        restore_main_window();
    }
}

std::expected<void, std::string> RegionSessions::start_video_region_session()
{
    if (!m_seams.settings->video_capture_enabled())
        return {};
    return start({ .video = true });
}

std::expected<void, std::string> RegionSessions::start_video_timer_capture()
{
    std::uint32_t setting = m_seams.settings->video_timer_setting();
    m_video_timer.arm(clamp_video_timer_secs(setting));
    auto gated = gate(RegionMode::video);
    if (!gated)
        m_video_timer.clear();
    return gated;
}

std::expected<void, std::string> RegionSessions::start_video_capture()
{
    m_video_timer.clear();
    return gate(RegionMode::video);
}

void RegionSessions::note_overlay_visible()
{
    overlay_last_visible_ms.store(now_ms());
}

void RegionSessions::mark_composite_stale()
{
    std::uint64_t now = now_ms();
    last_onglass_composite_ms.store(now > 180'001 ? now - 180'001 : 1);
}

}
