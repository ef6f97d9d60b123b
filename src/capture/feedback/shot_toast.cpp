#include "capture/feedback/shot_toast.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orvane::capture {

using namespace std::chrono_literals;

shell::WindowDefinition shot_toast_window_definition()
{
    auto definition = helper_window(std::string(shot_toast_label), "shot-toast.html", "Capture", { 300, 240 });
    definition.unblended_clear = shell::UnblendedClear::cut_out;
    return definition;
}

namespace {

    struct Sized {
        std::int32_t width, height, margin;
    };

    Sized sized(double scale)
    {
        return { std::int32_t(std::lround(300 * scale)), std::int32_t(std::lround(240 * scale)),
            std::int32_t(std::lround(8 * scale)) };
    }

    bool fits(const platform::ScreenEdges& a, const Sized& s)
    {
        return 2 * s.margin + s.width < a.width() && 2 * s.margin + s.height < a.height();
    }

    double usable(std::optional<double> scale) { return scale && *scale > 0 ? *scale : 0; }

}

ToastPlan plan_toast(const ToastScreen& screen, std::string_view corner)
{
    double fallback = usable(screen.window_scale) > 0 ? *screen.window_scale : 1.0;
    std::optional<ToastPlan> plan;
    auto try_area = [&](const std::optional<platform::ScreenEdges>& area, std::optional<double> scale) {
        if (plan || !area)
            return;
        double s = usable(scale) > 0 ? *scale : fallback;
        if (fits(*area, sized(s)))
            plan = ToastPlan { {}, *area, s };
    };
    try_area(screen.pointer_area, screen.pointer_scale);
    try_area(screen.primary_area, screen.primary_scale);
    if (!plan) {
        double s = usable(screen.primary_scale) > 0 ? *screen.primary_scale : fallback;
        Sized z = sized(s);
        plan = ToastPlan { {},
            { 0, 0, std::max(screen.screen_width, 2 * z.margin + z.width),
                std::max(screen.screen_height, 2 * z.margin + z.height) },
            s };
    }
    Sized z = sized(plan->scale);
    const platform::ScreenEdges& a = plan->area;
    std::int32_t x = a.right - z.width - z.margin;
    std::int32_t y = a.bottom - z.height - z.margin;
    if (corner == "bottom-left") {
        x = a.left + z.margin;
    } else if (corner == "top-right") {
        y = a.top + z.margin;
    } else if (corner == "top-left") {
        x = a.left + z.margin;
        y = a.top + z.margin;
    }
    plan->box = { x, y, z.width, z.height };
    return *plan;
}

platform::ScreenEdges monitor_work_area(const platform::ScreenBox& m, const std::optional<platform::ScreenBox>& work)
{
    platform::ScreenEdges whole { m.x, m.y, m.x + m.width, m.y + m.height };
    if (!work)
        return whole;
    platform::ScreenEdges cut { std::max(whole.left, work->x), std::max(whole.top, work->y),
        std::min(whole.right, work->x + work->width), std::min(whole.bottom, work->y + work->height) };
    if (cut.width() <= 0 || cut.height() <= 0)
        return whole;
    return cut;
}

std::string shot_payload(std::string_view thumb, std::uint32_t width, std::uint32_t height,
    const std::optional<std::string>& label, const std::optional<std::string>& path, const settings::AppSettings& s)
{
    nlohmann::ordered_json p;
    p["thumb"] = thumb;
    p["aspect"] = double(width) / double(height == 0 ? 1 : height);
    p["label"] = label ? nlohmann::ordered_json(*label) : nlohmann::ordered_json(nullptr);
    p["path"] = path ? nlohmann::ordered_json(*path) : nlohmann::ordered_json(nullptr);
    p["hold_ms"] = s.toast_duration_ms;
    p["corner"] = s.toast_corner;
    return p.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string hint_payload(std::string_view title, std::string_view body, const settings::AppSettings& s)
{
    nlohmann::ordered_json p;
    p["thumb"] = "";
    p["aspect"] = 1.6;
    p["label"] = nullptr;
    p["path"] = nullptr;
    p["hold_ms"] = std::max<std::uint32_t>(6000, s.toast_duration_ms);
    p["corner"] = s.toast_corner;
    p["hint"] = title;
    p["hint_sub"] = body.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(body);
    return p.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ShotToast::ShotToast(ShotToastSeams seams)
    : m_seams(std::move(seams))
{
}

ShotToast::~ShotToast() = default;

void ShotToast::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

void ShotToast::spawn(std::function<void()> work) const
{
    if (m_seams.spawn)
        m_seams.spawn(std::move(work));
    else
        work();
}

std::optional<platform::ScreenBox> ShotToast::intended() const
{
    std::lock_guard lock(m_shared->state_mutex);
    return m_shared->visible ? m_shared->intended : std::nullopt;
}

void ShotToast::show_shot_toast(
    std::shared_ptr<const RgbaImage> image, std::optional<std::string> label, std::optional<std::string> path)
{
    auto s = m_seams.host->settings();
    if (!s.feedback_thumbnail || !image)
        return;
    // Without a window layer (a program without a shell) no thread is
    // started that could outlive what it reads.
    if (!m_seams.windows) {
        if (m_seams.error_line)
            m_seams.error_line("[toast] ensure window failed: no window layer");
        return;
    }
    if (m_seams.hints)
        m_seams.hints->request(hint_event::ToastTaken {});
    std::uint64_t sequence = m_shared->sequence.fetch_add(1) + 1;
    spawn([this, image = std::move(image), label = std::move(label), path = std::move(path), sequence]() mutable {
        shot_toast_thread(std::move(image), std::move(label), std::move(path), sequence);
    });
}

void ShotToast::show_hint(std::string title, std::string body)
{
    std::uint64_t sequence = m_shared->sequence.fetch_add(1) + 1;
    spawn([this, title = std::move(title), body = std::move(body), sequence]() mutable {
        hint_toast_thread(std::move(title), std::move(body), sequence);
    });
}

void ShotToast::shot_toast_thread(std::shared_ptr<const RgbaImage> image, std::optional<std::string> label,
    std::optional<std::string> path, std::uint64_t sequence)
{
    std::string thumb = m_seams.host->thumbnail(*image);
    FeedbackWindows* windows = m_seams.windows;
    auto made = ensure_window(windows, shot_toast_window_definition(), false);
    if (!made) {
        if (m_seams.error_line)
            m_seams.error_line("[toast] ensure window failed: " + made.error());
        return;
    }
    if (m_shared->sequence.load() != sequence || !windows->exists(shot_toast_label) || !wait_for_page(sequence))
        return;
    auto s = m_seams.host->settings();
    windows->emit_to(shot_toast_label, "shot-captured", shot_payload(thumb, image->width, image->height, label, path, s));
    place_shot_toast(s.toast_corner, sequence);
}

void ShotToast::hint_toast_thread(std::string title, std::string body, std::uint64_t sequence)
{
    FeedbackWindows* windows = m_seams.windows;
    auto made = ensure_window(windows, shot_toast_window_definition(), false);
    if (!made) {
        log("[hint-toast] ensure window failed: " + made.error());
        return;
    }
    if (m_shared->sequence.load() != sequence)
        return;
    if (!windows->exists(shot_toast_label)) {
        log("[hint-toast] toast window missing");
        return;
    }
    if (!wait_for_page(sequence))
        return;
    auto s = m_seams.host->settings();
    windows->emit_to(shot_toast_label, "shot-captured", hint_payload(title, body, s));
    place_shot_toast(s.toast_corner, sequence);
    log("[hint-toast] shown");
}

bool ShotToast::wait_for_page(std::uint64_t sequence)
{
    for (int waited = 0; waited < 4000; waited += 15) {
        if (m_seams.host->page_ready())
            return true;
        if (m_shared->sequence.load() != sequence || !feedback_pause(m_seams.sleep, m_seams.clock, 15ms))
            return false;
    }
    log("toast page not listening after 4000ms; shown anyway");
    return true;
}

void ShotToast::place_shot_toast(std::string_view corner, std::uint64_t sequence)
{
    FeedbackWindows* windows = m_seams.windows;
    ToastScreen screen = m_seams.host->screen();
    if (!screen.window_scale)
        screen.window_scale = windows->scale(shot_toast_label);
    ToastPlan plan = plan_toast(screen, corner);
    const platform::ScreenBox& b = plan.box;
    log(fmt::format("toast corner={} wa=({},{},{},{}) -> pos=({},{}) size={}x{} scale={:.2f}", corner,
        plan.area.left, plan.area.top, plan.area.right, plan.area.bottom, b.x, b.y, b.width, b.height, plan.scale));

    if (m_shared->sequence.load() != sequence) {
        log(fmt::format("toast SKIP stale seq={}", sequence));
        return;
    }
    {
        std::lock_guard lock(m_shared->state_mutex);
        m_shared->visible = true;
        m_shared->intended = b;
    }
    // One pixel short first, so the second placement is a real resize and
    // the page lays itself out at the final size.
    windows->place(shot_toast_label, { b.x, b.y, b.width, std::max(1, b.height - 1) });
    windows->place(shot_toast_label, b);
    {
        // The reveal and a capture's dismissal exclude each other, so a toast
        // that a starting capture dismissed is never shown after it.
        std::lock_guard reveal(m_shared->reveal_mutex);
        if (m_shared->sequence.load() != sequence) {
            windows->hide(shot_toast_label);
            {
                std::lock_guard lock(m_shared->state_mutex);
                m_shared->visible = false;
            }
            log(fmt::format("toast SKIP stale seq={} at reveal (a capture started meanwhile)", sequence));
            return;
        }
        windows->show(shot_toast_label);
        windows->place(shot_toast_label, b);
        m_shared->shown.store(true);
    }
    if (auto actual = windows->box(shot_toast_label))
        log(fmt::format("toast ACTUAL(main) after-show=({},{},{},{}) intended=({},{}) size={}x{}", actual->x,
            actual->y, actual->x + actual->width, actual->y + actual->height, b.x, b.y, b.width, b.height));
    spawn([this, sequence, b] { recheck(sequence, b); });
}

// A window manager may move the toast right after it is shown: it is put
// back where it was meant to be while it is still the current toast.
void ShotToast::recheck(std::uint64_t sequence, platform::ScreenBox b)
{
    static constexpr std::chrono::milliseconds pauses[] = { 150ms, 200ms, 250ms, 900ms };
    std::int64_t at_ms = 0;
    for (auto pause : pauses) {
        if (!feedback_pause(m_seams.sleep, m_seams.clock, pause))
            return;
        at_ms += pause.count();
        if (m_shared->sequence.load() != sequence || !intended())
            return;
        auto actual = m_seams.windows->box(shot_toast_label);
        bool visible = m_seams.windows->visible(shot_toast_label);
        if (!actual)
            return;
        log(fmt::format("toast RECHECK({}ms) rect=({},{},{},{}) visible={}", at_ms, actual->x, actual->y,
            actual->x + actual->width, actual->y + actual->height, visible));
        if (visible && (actual->x != b.x || actual->y != b.y)) {
            log(fmt::format("toast MOVE-GUARD ({},{}) -> ({},{})", actual->x, actual->y, b.x, b.y));
            m_seams.windows->place(shot_toast_label, { b.x, b.y, b.width, std::max(1, b.height - 1) });
            m_seams.windows->place(shot_toast_label, b);
        }
    }
}

void ShotToast::hide_shot_toast()
{
    m_shared->shown.store(false);
    {
        std::lock_guard lock(m_shared->state_mutex);
        m_shared->visible = false;
    }
    // Taken before the hint queue hears of it: a hint it shows at once takes
    // the next number, and the warm-up then leaves the window to it.
    std::uint64_t sequence = m_shared->sequence.load();
    if (m_seams.windows && m_seams.windows->exists(shot_toast_label)) {
        m_seams.windows->hide(shot_toast_label);
        spawn([this, sequence] {
            m_seams.host->rebuilding([&] { (void)warm(sequence); });
        });
    }
    if (m_seams.hints)
        m_seams.hints->request(hint_event::ToastGone {});
}

void ShotToast::dismiss_for_capture()
{
    {
        std::lock_guard reveal(m_shared->reveal_mutex);
        m_shared->sequence.fetch_add(1);
    }
    if (m_seams.hints)
        m_seams.hints->request(hint_event::ToastDismissed {});
    {
        std::lock_guard lock(m_shared->state_mutex);
        m_shared->visible = false;
    }
    FeedbackWindows* windows = m_seams.windows;
    if (!windows || !windows->exists(shot_toast_label))
        return;
    bool was_visible = windows->visible(shot_toast_label);
    windows->hide(shot_toast_label);
    m_shared->shown.store(false);
    if (!was_visible)
        return;
    // The hide must reach the screen before the grab reads it: a visible()
    // round trip through the main thread after the hide, then a short wait.
    (void)windows->visible(shot_toast_label);
    (void)feedback_pause(m_seams.sleep, m_seams.clock, 30ms);
    log("[toast] dismissed a visible toast; waited for composition (L611)");
}

std::expected<void, std::string> ShotToast::prewarm() { return warm(m_shared->sequence.load()); }

std::expected<void, std::string> ShotToast::warm(std::uint64_t sequence)
{
    FeedbackWindows* windows = m_seams.windows;
    if (auto made = ensure_window(windows, shot_toast_window_definition(), false); !made)
        return made;
    if (!windows->exists(shot_toast_label) || m_shared->warming.exchange(true))
        return {};
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false); }
    } done { m_shared->warming };
    // Asked on the main thread, in the same turn as the steps it allows. A
    // toast posts its window calls after it took its number and marked
    // itself visible, so either a step sees that toast and does nothing, or
    // the step is over before the toast's calls run.
    auto mine = [shared = m_shared, sequence] {
        if (shared->sequence.load() != sequence)
            return false;
        std::lock_guard lock(shared->state_mutex);
        return !shared->visible;
    };
    constexpr platform::ScreenBox parked { -30000, 0, 2, 2 };
    windows->run_if(mine, [windows, parked] {
        windows->cloak(shot_toast_label);
        windows->place(shot_toast_label, parked);
        windows->show_cloaked(shot_toast_label);
        windows->place(shot_toast_label, parked);
    });
    // The native window that first show makes may reach the display only
    // after that turn: cut it once more on the next.
    windows->run_if(mine, [windows] { windows->cloak(shot_toast_label); });
    auto put_away = [&] {
        windows->run_if(mine, [windows] {
            windows->hide(shot_toast_label);
            windows->uncloak(shot_toast_label);
        });
    };
    for (int waited = 0; waited < 4000 && !m_seams.host->page_ready(); waited += 15) {
        if (!feedback_pause(m_seams.sleep, m_seams.clock, 15ms)) {
            put_away();
            log("toast prewarm given up: stopping");
            return {};
        }
    }
    put_away();
    log("toast prewarmed (startup)");
    return {};
}

}
