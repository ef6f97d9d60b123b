#include "hud/recording_hud.h"

#include "base/logs.h"
#include "base/threads.h"
#include "shell/shell.h"
#include "shell/window_labels.h"
#include "windowing/face.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace orvane::hud {

namespace {

    using namespace std::chrono_literals;
    constexpr std::string_view label = shell::video_hud_label;

    // The checks after a hide: 150 ms, 0.6 s, 1.5 s, 4 s, 10 s, 30 s and 60 s.
    constexpr std::chrono::milliseconds ghost_checks[] = { 150ms, 600ms, 1500ms, 4000ms, 10'000ms, 30'000ms, 60'000ms };

    // The looks after a show: a window manager or the page may move it then.
    constexpr std::chrono::milliseconds watch_checks[] = { 150ms, 600ms, 1500ms };
    constexpr std::int32_t displaced_px = 8;

    platform::ScreenRect screen_rect(const PlaceRect& r)
    {
        return { r.x, r.y, std::uint32_t(std::max(r.width, 1)), std::uint32_t(std::max(r.height, 1)) };
    }

    std::optional<MonitorGeom> monitor_at_centre(const PlaceRect& region, const std::vector<MonitorGeom>& monitors)
    {
        std::int64_t cx = std::int64_t(region.x) + region.width / 2;
        std::int64_t cy = std::int64_t(region.y) + region.height / 2;
        auto holds = [&](const MonitorGeom& m) {
            return cx >= m.rect.x && cx < m.rect.right() && cy >= m.rect.y && cy < m.rect.bottom();
        };
        auto found = std::find_if(monitors.begin(), monitors.end(), holds);
        if (found == monitors.end())
            return std::nullopt;
        return *found;
    }

    std::optional<PlaceRect> window_rect(shell::Shell& shell)
    {
        auto at = shell.window_position(label);
        auto size = shell.window_size(label);
        if (!at || !size)
            return std::nullopt;
        return PlaceRect { at->x, at->y, size->width, size->height };
    }

}

std::int32_t keep_right_edge(
    std::int32_t right, std::int32_t width, std::int32_t gap, std::int32_t work_left, std::int32_t work_right)
{
    auto x = std::max(right - width, work_left + gap);
    if (x + width > work_right - gap)
        x = std::max(work_right - gap - width, work_left);
    return x;
}

std::optional<PlaceRect> hud_fit_rect(
    const PlaceRect& now, double css_width, double scale, std::int32_t work_left, std::int32_t work_right)
{
    if (!std::isfinite(css_width))
        return std::nullopt;
    double css = std::clamp(css_width, double(hud_fit_min_css), double(hud_fit_max_css));
    auto wanted = px(css, scale);
    auto gap = px(hud_gap_logical, scale);
    if (now.width + 1 >= wanted)
        return std::nullopt;
    auto width = std::max(std::min(wanted, work_right - work_left - 2 * gap), 1);
    return PlaceRect { keep_right_edge(now.right(), width, gap, work_left, work_right), now.y, width, now.height };
}

namespace {

    // The scale and work edges a fit of the HUD at `now` keeps to.
    struct FitArea {
        double scale = 1.0;
        std::int32_t work_left = 0;
        std::int32_t work_right = 0;
    };

    FitArea fit_area(const PlaceRect& now, double css_width, const std::vector<MonitorGeom>& monitors)
    {
        if (auto on = monitor_at_centre(now, monitors))
            return { on->scale, on->work.x, on->work.right() };
        auto wanted = px(std::clamp(css_width, double(hud_fit_min_css), double(hud_fit_max_css)), 1.0);
        auto gap = px(hud_gap_logical, 1.0);
        return { 1.0, now.right() - wanted - gap, now.right() + gap };
    }

}

std::optional<PlaceRect> hud_fit_on_monitors(const PlaceRect& now, double css_width, const std::vector<MonitorGeom>& monitors)
{
    if (!std::isfinite(css_width))
        return std::nullopt;
    auto area = fit_area(now, css_width, monitors);
    return hud_fit_rect(now, css_width, area.scale, area.work_left, area.work_right);
}

ShownSpot shown_spot(const PlaceRect& rect, const std::vector<MonitorGeom>& monitors, const MonitorGeom& holding)
{
    auto on = monitor_at_centre(rect, monitors);
    const auto& monitor = on ? *on : holding;
    return { monitor.work.x, monitor.work.right(), rect.right(), rect.y, px(hud_gap_logical, monitor.scale) };
}

RecordingHud::RecordingHud(HudWindowServices services)
    : m_services(std::move(services))
{
}

RecordingHud::~RecordingHud()
{
    {
        std::lock_guard lock(m_later_mutex);
        m_stop = true;
    }
    m_later_wake.notify_all();
    if (m_later.joinable())
        m_later.join();
}

void RecordingHud::prewarm()
{
    if (!m_services.shell)
        return;
    m_services.shell->run_on_main([this] {
        if (m_made.load() || m_services.shell->has_window(label))
            return;
        auto definition = windowing::placed_helper_window(label, "video-hud.html", "Recording",
            { hud_width_logical, hud_height_logical });
        definition.unblended_clear = shell::UnblendedClear::cut_out;
        if (auto made = m_services.shell->create_window(definition); !made) {
            fmt::print(stderr, "[video] hud prewarm failed: {}\n", made.error());
            return;
        }
        m_made.store(true);
    });
}

std::vector<MonitorGeom> RecordingHud::monitors() const
{
    return m_services.monitors ? m_services.monitors() : std::vector<MonitorGeom> {};
}

HudSpot RecordingHud::place(const PlaceRect& region, bool window_notice, bool standby)
{
    auto monitors = this->monitors();
    auto found = monitor_at_centre(region, monitors);
    if (!found) {
        base::geom_log("video-hud: no monitor holds the region -> hidden");
        return {};
    }
    HudPlacementInput input { .monitor = found->work,
        .region = region,
        .scale = found->scale,
        .window_notice = window_notice,
        .standby = standby,
        .session = true,
        .monitors = monitors };
    auto spot = place_hud_spot(input);
    if (spot.place == HudPlace::none) {
        base::geom_log(fmt::format("video-hud place=hidden region=({},{},{}x{})", region.x, region.y, region.width, region.height));
        hide();
        return spot;
    }
    // Another monitor's spot is held to that monitor's work area, not the recorded one's.
    auto shown = shown_spot(spot.rect, monitors, *found);
    {
        std::lock_guard lock(m_spot_mutex);
        m_last_spot = shown;
        m_following = false;
    }
    m_in_use.store(true);
    auto generation = m_generation.fetch_add(1) + 1;
    prewarm();
    if (m_services.shell)
        m_services.shell->run_on_main(
            [this, spot, shown, scale = found->scale, generation] { show_on_main(spot, shown, scale, generation); });
    return spot;
}

void RecordingHud::follow(const PlaceRect& region)
{
    if (!m_in_use.load() || !m_services.shell)
        return;
    auto monitor = monitor_at_centre(region, monitors());
    if (!monitor)
        return;
    m_services.shell->run_on_main([this, region, monitor = *monitor] {
        auto& shell = *m_services.shell;
        auto visible = shell.is_window_visible(label);
        auto now = window_rect(shell);
        auto native = shell.native_window(label);
        if (!m_in_use.load() || !visible || !*visible || !now || !native || !m_services.manager)
            return;
        // The spot rules for the size the HUD has now; a standby may cover its region.
        auto spot = place_hud_spot({ .monitor = monitor.work,
            .region = region,
            .scale = monitor.scale,
            .standby = true,
            .session = true,
            .width_px = std::max(now->width, 1),
            .height_px = std::max(now->height, 1) });
        if (spot.rect.x == now->x && spot.rect.y == now->y)
            return;
        {
            std::lock_guard lock(m_spot_mutex);
            // The looks after the last show would put it back.
            if (!std::exchange(m_following, true))
                m_generation.fetch_add(1);
        }
        m_services.manager->move_resize(*native, screen_rect({ spot.rect.x, spot.rect.y, now->width, now->height }));
    });
}

void RecordingHud::restore_last_spot()
{
    if (!m_services.shell)
        return;
    m_services.shell->run_on_main([this] {
        std::optional<ShownSpot> last;
        {
            std::lock_guard lock(m_spot_mutex);
            last = m_last_spot;
        }
        auto& shell = *m_services.shell;
        auto now = window_rect(shell);
        auto native = shell.native_window(label);
        if (!m_in_use.load() || !last || !now || !native || !m_services.manager)
            return;
        // The right edge stays where it was placed, whatever width the page took since.
        m_services.manager->move_resize(*native, screen_rect({ last->left_for(now->width), last->top, now->width, now->height }));
    });
}

void RecordingHud::show_on_main(HudSpot spot, ShownSpot shown_at, double scale, std::uint64_t generation)
{
    // A hide or a newer show came first.
    if (!m_in_use.load() || m_generation.load() != generation || !m_services.manager)
        return;
    auto& shell = *m_services.shell;
    auto shown = windowing::set_topmost_noactivate(shell, *m_services.manager, label, screen_rect(spot.rect));
    if (auto native = shell.native_window(label)) {
        m_native.store(*native);
        // Above is not enough: a focused window of ours that fills the
        // screen (the main window on a small one) sits in a layer over it.
        m_services.manager->keep_over_own_windows(*native);
    }
    (void)shell.keep_window_off_taskbar(label);
    auto visible = shell.is_window_visible(label);
    base::geom_log(fmt::format("video-hud SHOW intended=({},{}) place={} size={}x{} scale={:.2} visible={}{}", spot.rect.x,
        spot.rect.y, place_label(spot.place), spot.rect.width, spot.rect.height, scale, visible && *visible,
        shown ? std::string() : " error=" + shown.error()));
    if (m_services.shown)
        m_services.shown();
    std::lock_guard lock(m_later_mutex);
    m_shown = Shown { std::chrono::steady_clock::now(), generation, shown_at };
    if (!m_later.joinable())
        m_later = std::thread([this] { later_loop(); });
    m_later_wake.notify_all();
}

void RecordingHud::hide()
{
    m_in_use.store(false);
    m_generation.fetch_add(1);
    if (m_services.shell)
        m_services.shell->run_on_main([this] {
            if (m_services.shell->has_window(label))
                windowing::hide_window(*m_services.shell, label);
        });
    hide_later();
}

void RecordingHud::hide_later()
{
    std::lock_guard lock(m_later_mutex);
    m_hidden_at = std::chrono::steady_clock::now();
    if (!m_later.joinable())
        m_later = std::thread([this] { later_loop(); });
    m_later_wake.notify_all();
}

void RecordingHud::later_loop()
{
    base::name_current_thread("ov-hud-ghost");
    std::unique_lock lock(m_later_mutex);
    while (!m_stop) {
        if (m_shown) {
            auto shown = *m_shown;
            m_shown.reset();
            watch_after(lock, shown);
        } else if (m_hidden_at) {
            auto hidden_at = *m_hidden_at;
            ghost_checks_after(lock, hidden_at);
            if (m_hidden_at == hidden_at)
                m_hidden_at.reset();
        } else {
            m_later_wake.wait(lock);
        }
    }
}

void RecordingHud::watch_after(std::unique_lock<std::mutex>& lock, Shown shown)
{
    for (std::size_t n = 0; n < std::size(watch_checks); ++n) {
        // A hide or a newer show ends the looks.
        if (m_later_wake.wait_until(lock, shown.at + watch_checks[n], [&] { return m_stop || m_shown || m_hidden_at; }))
            return;
        if (m_generation.load() != shown.generation)
            return;
        lock.unlock();
        if (m_services.shell)
            m_services.shell->run_on_main([this, shown, n] {
                auto& shell = *m_services.shell;
                auto visible = shell.is_window_visible(label);
                auto now = window_rect(shell);
                auto native = shell.native_window(label);
                if (m_generation.load() != shown.generation || !visible || !*visible || !now || !native || !m_services.manager)
                    return;
                // For the width the page may have asked for since the show.
                auto x = shown.spot.left_for(now->width);
                if (std::abs(x - now->x) <= displaced_px && std::abs(now->y - shown.spot.top) <= displaced_px)
                    return;
                base::geom_log(fmt::format("video-hud displaced after show (external window manager?) actual=({},{}) "
                                           "intended=({},{}) -> re-assert #{}",
                    now->x, now->y, x, shown.spot.top, n + 1));
                m_services.manager->move_resize(*native, screen_rect({ x, shown.spot.top, now->width, now->height }));
            });
        lock.lock();
    }
}

void RecordingHud::ghost_checks_after(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point hidden_at)
{
    for (auto check : ghost_checks) {
        // A newer hide starts the checks again; a new show ends them.
        if (m_later_wake.wait_until(lock, hidden_at + check, [&] { return m_stop || m_hidden_at != hidden_at || m_shown; }))
            return;
        if (m_in_use.load())
            return;
        lock.unlock();
        if (m_services.shell)
            m_services.shell->run_on_main([this, check] {
                auto& shell = *m_services.shell;
                auto visible = shell.is_window_visible(label);
                auto rect = window_rect(shell);
                if (m_in_use.load() || !visible || !*visible || !rect || rect->x < windowing::parked_limit_x)
                    return;
                base::geom_log(fmt::format("video-hud ghost after hide ({}ms): visible rect=({},{},{},{}) while not in use -> hide",
                    check.count(), rect->x, rect->y, rect->right(), rect->bottom()));
                windowing::hide_window(shell, label);
            });
        lock.lock();
    }
}

void RecordingHud::fit(double css_width)
{
    if (!m_services.shell || !std::isfinite(css_width))
        return;
    if (!m_in_use.load()) {
        base::geom_log(fmt::format("video-hud fit ignored: hud not in use (css {}) (L673)", css_width));
        return;
    }
    m_services.shell->run_on_main([this, css_width, monitors = monitors()] {
        auto& shell = *m_services.shell;
        auto visible = shell.is_window_visible(label);
        auto now = window_rect(shell);
        auto native = shell.native_window(label);
        if (!visible || !*visible || !now || !native || now->x < windowing::parked_limit_x || !m_services.manager)
            return;
        auto rect = hud_fit_on_monitors(*now, css_width, monitors);
        if (!rect)
            return;
        m_services.manager->move_resize(*native, screen_rect(*rect));
        auto area = fit_area(*now, css_width, monitors);
        base::geom_log(fmt::format("video-hud fit {}->{}px (css {}) left {}->{} right={} work=({},{}) (L668)", now->width,
            rect->width, std::clamp(css_width, double(hud_fit_min_css), double(hud_fit_max_css)), now->x, rect->x,
            now->right(), area.work_left, area.work_right));
    });
}

bool RecordingHud::visible() const
{
    if (!m_services.shell)
        return false;
    auto* shell = m_services.shell;
    auto answer = shell->call_on_main([shell] {
        auto visible = shell->is_window_visible(label);
        return visible && *visible;
    });
    return answer && *answer;
}

void RecordingHud::raise()
{
    if (!m_services.shell)
        return;
    m_services.shell->run_on_main([this] {
        if (m_in_use.load())
            (void)m_services.shell->raise_window(label);
    });
}

}
