#include "capture/feedback/countdown.h"

#include "base/text_helpers.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

namespace orvane::capture {

using namespace std::chrono_literals;

shell::WindowDefinition countdown_window_definition()
{
    auto definition = helper_window(std::string(countdown_label), "countdown.html", "Countdown", { 260, 260 });
    definition.unblended_clear = shell::UnblendedClear::cut_out;
    return definition;
}

std::uint32_t countdown_seconds(std::uint32_t timer_seconds) { return std::clamp<std::uint32_t>(timer_seconds, 1, 60); }

std::optional<platform::ScreenBox> countdown_target(const std::optional<platform::ScreenEdges>& area, double scale,
    std::optional<std::pair<std::int32_t, std::int32_t>> primary_size)
{
    double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    auto size = std::int32_t(std::clamp(std::round(260 * s), 0.0, 1.0e9));
    auto margin = std::int32_t(std::round(24 * s));
    if (area)
        return platform::ScreenBox { area->left + (area->width() - size) / 2, area->bottom - (margin + size), size, size };
    if (primary_size)
        return platform::ScreenBox { std::max((primary_size->first - size) / 2, 0),
            std::max(primary_size->second - size - 96, 0), size, size };
    return std::nullopt;
}

TimedCapture::TimedCapture(CountdownSeams seams)
    : m_seams(std::move(seams))
{
}

std::uint64_t TimedCapture::now_ms() const { return m_seams.clock ? base::now_ms(*m_seams.clock) : base::now_ms(); }

bool TimedCapture::sleep(std::chrono::milliseconds d)
{
    if (m_stopped.load())
        return false;
    if (!feedback_pause(m_seams.sleep, m_seams.clock, d))
        m_stopped.store(true);
    return !m_stopped.load();
}

bool TimedCapture::cancelled() const { return m_stopped.load() || m_seams.host->esc_down(); }

void TimedCapture::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

bool TimedCapture::painted_since(std::uint64_t t0) const
{
    std::uint64_t p = m_seams.host->painted_ms();
    return p != 0 && p >= t0;
}

std::optional<platform::ScreenBox> TimedCapture::target() const
{
    auto area = m_seams.host->pointer_work_area();
    double scale = m_seams.windows ? m_seams.windows->scale(countdown_label).value_or(1.0) : 1.0;
    auto primary = m_seams.host->primary_size();
    return countdown_target(area, scale, primary);
}

bool TimedCapture::place()
{
    auto t = target();
    if (!t) {
        log("countdown place: monitor size unknown — left as is");
        return false;
    }
    m_seams.windows->place(countdown_label, *t);
    if (auto a = m_seams.windows->box(countdown_label))
        log(fmt::format("countdown place: want=({},{}) {}x{} actual=({},{},{},{})", t->x, t->y, t->width, t->height,
            a->x, a->y, a->x + a->width, a->y + a->height));
    return true;
}

void TimedCapture::show_window()
{
    place();
    m_seams.windows->show(countdown_label);
    auto t = target();
    if (!t)
        return;
    m_seams.windows->place(countdown_label, *t);
    if (auto a = m_seams.windows->box(countdown_label))
        log(fmt::format("countdown after-show=({},{},{},{}) intended=({},{}) {}x{}", a->x, a->y, a->x + a->width,
            a->y + a->height, t->x, t->y, t->width, t->height));
    platform::ScreenBox target_box = *t;
    if (m_seams.spawn)
        m_seams.spawn([this, target_box] { placement_watcher(target_box); });
}

std::expected<void, std::string> TimedCapture::create_window()
{
    if (m_seams.windows && m_seams.windows->exists(countdown_label))
        return {};
    if (auto made = ensure_window(m_seams.windows, countdown_window_definition(), true); !made)
        return made;
    place();
    return {};
}

void TimedCapture::hide_and_park()
{
    if (!m_seams.windows || !m_seams.windows->exists(countdown_label))
        return;
    m_seams.windows->hide(countdown_label);
    auto b = m_seams.windows->box(countdown_label).value_or(platform::ScreenBox { 0, 0, 260, 260 });
    m_seams.windows->place(countdown_label, { -30000, b.y, b.width, b.height });
}

std::pair<TimedCapture::WaitEnd, int> TimedCapture::wait_rounds(
    std::uint64_t t0, int limit_ms, const std::string& payload)
{
    // The time is counted from the rounds' budgets, not read from the clock,
    // so a loaded machine does not cut the wait short.
    int spent = 0;
    int budget = 150;
    for (;;) {
        for (int elapsed = 0; elapsed < budget; elapsed += 20) {
            if (cancelled())
                return { WaitEnd::escaped, spent + elapsed };
            if (painted_since(t0))
                return { WaitEnd::painted, spent + elapsed };
            if (!sleep(20ms))
                return { WaitEnd::escaped, spent + elapsed };
        }
        spent += std::max(budget, 20);
        if (spent >= limit_ms)
            return { WaitEnd::timed_out, spent };
        // A page that loaded late still gets its start.
        m_seams.windows->emit_to(countdown_label, "countdown-start", payload);
        budget = std::min(limit_ms - spent, 150);
        if (painted_since(t0))
            return { WaitEnd::painted, spent };
    }
}

bool TimedCapture::paint_wait(const std::string& payload)
{
    FeedbackWindows* w = m_seams.windows;
    std::uint64_t t0 = now_ms();
    w->emit_to(countdown_label, "countdown-start", payload);
    show_window();
    auto [end, waited] = painted_since(t0) ? std::pair { WaitEnd::painted, 0 } : wait_rounds(t0, 1200, payload);
    if (end == WaitEnd::escaped) {
        log("countdown paint wait: cancel pressed — left to the caller");
        return true;
    }
    if (end == WaitEnd::painted) {
        log(fmt::format("countdown painted after {}ms", waited));
        // The dial restarts its full count when the real countdown begins.
        w->emit_to(countdown_label, "countdown-start", payload);
        return true;
    }
    log("countdown NOT painted within 1200ms -> rebuild the window");
    hide_and_park();
    w->close(countdown_label);
    int checks = 0;
    while (w->exists(countdown_label) && checks < 150) {
        if (!sleep(20ms))
            return false;
        ++checks;
    }
    if (w->exists(countdown_label)) {
        log("countdown rebuild: old window did not close — left as is");
        return true;
    }
    if (auto made = create_window(); !made) {
        log("countdown rebuild: create failed: " + made.error());
        return false;
    }
    if (!w->exists(countdown_label))
        return false;
    std::uint64_t t1 = now_ms();
    w->emit_to(countdown_label, "countdown-start", payload);
    show_window();
    auto [end2, waited2] = painted_since(t1) ? std::pair { WaitEnd::painted, 0 } : wait_rounds(t1, 3000, payload);
    if (end2 == WaitEnd::escaped) {
        log("countdown rebuilt: cancel pressed while waiting");
    } else if (end2 == WaitEnd::painted) {
        log(fmt::format("countdown rebuilt: painted after {}ms", waited2));
        w->emit_to(countdown_label, "countdown-start", payload);
    } else {
        log("countdown rebuilt: still NOT painted within 3000ms");
    }
    return true;
}

void TimedCapture::start()
{
    if (m_seams.spawn)
        m_seams.spawn([this] { run(); });
    else
        run();
}

void TimedCapture::run()
{
    auto s = m_seams.host->settings();
    std::uint32_t secs = countdown_seconds(s.timer_seconds);
    log(fmt::format("timed-capture begin secs={}", secs));
    m_active.fetch_add(1);
    bool hid_main = m_seams.host->hide_main_for_capture();
    auto restore_main = [&] {
        if (hid_main)
            m_seams.host->restore_main_after_capture();
    };
    auto warm_end = [&] { m_seams.host->warm_capture_end(); };
    (void)sleep(150ms); // a stop is seen below, as Esc is
    bool have_window = false;
    if (auto made = create_window(); !made) {
        if (m_seams.error_line)
            m_seams.error_line("[capture] countdown window error: " + made.error());
    } else {
        have_window = m_seams.windows->exists(countdown_label);
    }
    if (have_window && !cancelled())
        have_window = paint_wait(std::to_string(secs));

    auto deadline = (m_seams.clock ? m_seams.clock->monotonic_now() : std::chrono::steady_clock::now())
        + std::chrono::seconds(secs);
    bool hidden_near_zero = false;
    for (;;) {
        auto now = m_seams.clock ? m_seams.clock->monotonic_now() : std::chrono::steady_clock::now();
        if (cancelled()) {
            log(m_stopped.load() ? "timed-capture cancelled (stopping)" : "timed-capture cancelled (Esc)");
            hide_and_park();
            warm_end();
            restore_main();
            break;
        }
        if (now >= deadline) {
            auto started = m_seams.host->start_region_session();
            hide_and_park();
            if (!started) {
                if (m_seams.error_line)
                    m_seams.error_line("[capture] timed freeze capture error: " + started.error());
                warm_end();
                restore_main();
            }
            break;
        }
        auto remaining_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (remaining_ms <= 700 && m_seams.host->safe_capture())
            m_seams.host->warm_capture_begin();
        if (remaining_ms <= 150 && !hidden_near_zero) {
            // The freeze at zero must not find the dial on the screen.
            hidden_near_zero = true;
            hide_and_park();
        }
        if (have_window) {
            nlohmann::ordered_json tick;
            tick["remaining"] = double(remaining_ms) / 1000.0;
            tick["total"] = secs;
            m_seams.windows->emit_to(countdown_label, "countdown-tick", tick.dump());
        }
        (void)sleep(100ms); // a stop is seen at the top of the loop
    }
    m_active.fetch_sub(1);
}

void TimedCapture::prewarm()
{
    if (!create_window())
        return;
    FeedbackWindows* w = m_seams.windows;
    // A running countdown owns the dial: parking it would pull the shown
    // dial off its place (and a window manager keeps part of it at the edge).
    if (!w->exists(countdown_label) || m_active.load() > 0)
        return;
    auto b = w->box(countdown_label).value_or(platform::ScreenBox { 0, 0, 260, 260 });
    {
        // A countdown started meanwhile restores the outline at its show.
        CloakScope cloaked(*w, countdown_label);
        w->place(countdown_label, { -30000, 0, b.width, b.height });
        w->show_cloaked(countdown_label);
        if (!sleep(350ms))
            return;
        if (m_active.load() == 0)
            hide_and_park();
    }
    // A page that first painted late may have left the dial on screen.
    m_seams.host->schedule_heals("countdown-prewarm", { 300ms, 1500ms, 6000ms });
}

void TimedCapture::placement_watcher(platform::ScreenBox t)
{
    static constexpr std::chrono::milliseconds pauses[] = { 150ms, 600ms, 1500ms };
    int corrections = 0;
    for (auto pause : pauses) {
        if (!sleep(pause))
            return;
        FeedbackWindows* w = m_seams.windows;
        if (!w->visible(countdown_label))
            return;
        auto a = w->box(countdown_label);
        if (!a || m_active.load() == 0 || a->x <= -20000)
            return;
        bool in_place = std::abs(a->x - t.x) <= 8 && std::abs(a->y - t.y) <= 8
            && std::abs((a->x + a->width) - (t.x + t.width)) <= 8 && std::abs((a->y + a->height) - (t.y + t.height)) <= 8;
        if (in_place) {
            if (corrections == 0)
                log(fmt::format("countdown geom ok after show: ({},{},{},{})", a->x, a->y, a->x + a->width,
                    a->y + a->height));
            return;
        }
        ++corrections;
        log(fmt::format("countdown displaced after show (external window manager?) actual=({},{},{},{}) "
                        "intended=({},{}) {}x{} -> re-assert #{}",
            a->x, a->y, a->x + a->width, a->y + a->height, t.x, t.y, t.width, t.height, corrections));
        w->place(countdown_label, t);
    }
}

}
