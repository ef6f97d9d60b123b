#include "windowing/dock_window.h"

#include "base/logs.h"
#include "windowing/window_helpers.h"

#include <fmt/format.h>

#include <cmath>
#include <thread>
#include <limits>

namespace orvane::windowing {

platform::ScreenRect dock_rect(const DockGeometry& geometry, double scale,
    const std::optional<platform::ScreenRect>& work_area, std::string_view corner)
{
    if (!(scale > 0))
        scale = 1.0;
    auto w = std::max(round_pixels(geometry.width * scale), 1);
    auto h = std::max(round_pixels(geometry.height * scale), 1);
    auto m = round_pixels(16 * scale);
    platform::ScreenRect rect { 0, 0, std::uint32_t(w), std::uint32_t(h) };
    if (!work_area || std::uint32_t(w) >= work_area->width || std::uint32_t(h) >= work_area->height) {
        rect.x = round_pixels(geometry.x * scale);
        rect.y = round_pixels(geometry.y * scale);
        return rect;
    }
    std::int32_t left = work_area->x;
    std::int32_t top = work_area->y;
    std::int32_t right = left + std::int32_t(work_area->width);
    std::int32_t bottom = top + std::int32_t(work_area->height);
    rect.x = corner.ends_with("-right") ? right - w - m : left + m;
    rect.y = corner.starts_with("top") ? top + m : bottom - h - m;
    return rect;
}

std::vector<platform::ScreenRect> dock_card_area(const std::vector<DockGeometry>& cards, double scale)
{
    if (!(scale > 0))
        scale = 1.0;
    std::vector<platform::ScreenRect> area;
    for (const auto& card : cards) {
        if (!(card.width > 0) || !(card.height > 0))
            continue;
        auto left = round_pixels(std::floor(card.x * scale));
        auto top = round_pixels(std::floor(card.y * scale));
        auto right = round_pixels(std::ceil((card.x + card.width) * scale));
        auto bottom = round_pixels(std::ceil((card.y + card.height) * scale));
        if (right > left && bottom > top)
            area.push_back({ left, top, std::uint32_t(std::int64_t(right) - left), std::uint32_t(std::int64_t(bottom) - top) });
    }
    return area;
}

DockWindow::DockWindow(DockWindowInputs inputs)
    : m_in(std::move(inputs))
{
    if (!m_in.log)
        m_in.log = [](std::string_view line) { base::geom_log(line); };
}

std::expected<void, std::string> DockWindow::build()
{
    auto& shell = *m_in.shell;
    if (shell.has_window(dock_label)) {
        m_built = true;
        return {};
    }
    auto made = shell.create_window(placed_helper_window(dock_label, "dock.html", "Capture Dock", { 240, 260 }));
    m_built = made.has_value();
    return made;
}

std::expected<void, std::string> DockWindow::build_from_any_thread()
{
    if (!m_in.shell)
        return std::unexpected(std::string("no shell"));
    if (m_built)
        return {};
    // A capture waits for the window's first build longer than for a
    // plain window call: a busy start-up holds the main thread a while.
    auto built = m_in.shell->call_on_main([this] { return build(); }, std::chrono::milliseconds(5000));
    if (!built)
        return std::unexpected(std::string("main thread did not answer in 5s"));
    return *built;
}

std::expected<void, std::string> DockWindow::build_and_warm(const std::function<bool(std::chrono::milliseconds)>& sleep)
{
    if (auto built = build_from_any_thread(); !built)
        return built;
    auto* shell = m_in.shell;
    shell->run_on_main([shell] {
        (void)shell->set_window_size(dock_label, { 2, 2 });
        (void)shell->set_window_position(dock_label, { parked_x, parked_y });
        (void)shell->show_window_without_focus(dock_label);
    });
    (void)sleep(std::chrono::milliseconds(300));
    shell->run_on_main([this, shell] {
        // A show requested meanwhile keeps its window.
        if (!in_use())
            (void)shell->hide_window(dock_label);
    });
    return {};
}

void DockWindow::show(DockGeometry geometry)
{
    std::optional<std::uint64_t> place_now;
    bool start_warm = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.phase == DockPhase::shown) {
            m_state.generation += 1;
            m_state.wanted = geometry;
            place_now = m_state.generation;
        } else {
            m_state.phase = DockPhase::warming;
            m_state.wanted = geometry;
            start_warm = !m_warm_running;
            m_warm_running = m_warm_running || start_warm;
        }
    }
    if (place_now)
        place(geometry, *place_now);
    else if (start_warm && m_in.spawn)
        m_in.spawn([this] { warm_then_show(); });
    else if (start_warm)
        warm_then_show();
}

void DockWindow::set_warmer(DockWarmer warmer)
{
    std::lock_guard lock(m_mutex);
    m_warmer = std::move(warmer);
}

bool DockWindow::wait_out_region_session()
{
    std::function<bool()> recent;
    {
        std::lock_guard lock(m_mutex);
        recent = m_warmer.session_recent;
    }
    auto sleep = m_in.sleep ? m_in.sleep : [](std::chrono::milliseconds step) {
        std::this_thread::sleep_for(step);
        return true;
    };
    for (auto waited = std::chrono::milliseconds(0); recent && recent() && waited < dock_session_wait_limit;
         waited += dock_session_wait_step)
        if (!sleep(dock_session_wait_step))
            return false;
    return true;
}

void DockWindow::warm_then_show()
{
    auto began = std::chrono::steady_clock::now();
    std::function<bool()> composite;
    {
        std::lock_guard lock(m_mutex);
        composite = m_warmer.composite_on_glass;
    }
    bool warmed = false;
    bool going_on = build_from_any_thread().has_value();
    for (int attempt = 0; going_on && attempt < dock_warm_attempts; ++attempt) {
        going_on = wait_out_region_session();
        bool exists = going_on && m_in.shell
            && m_in.shell->call_on_main([shell = m_in.shell] { return shell->has_window(dock_label); }).value_or(false);
        if (!exists || !composite)
            break;
        if ((warmed = composite()))
            break;
        m_in.log(fmt::format("[dock-prewarm] attempt={} not finished — again", attempt));
    }
    if (going_on)
        (void)wait_out_region_session();
    std::optional<std::pair<DockGeometry, std::uint64_t>> go;
    std::uint32_t cold_shows = 0;
    {
        std::lock_guard lock(m_mutex);
        m_warm_running = false;
        if (m_state.phase == DockPhase::warming) {
            if (!warmed)
                m_state.cold_shows += 1;
            m_state.generation += 1;
            m_state.phase = DockPhase::shown;
            m_state.placed = false;
            go = { m_state.wanted, m_state.generation };
        }
        cold_shows = m_state.cold_shows;
    }
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    m_in.log(fmt::format("dock warm-before-show warmed={} took={}ms show={}{}", warmed, took.count(), go.has_value(),
        warmed ? std::string() : fmt::format(" ⚠ shown without a finished warm (cold_shows={})", cold_shows)));
    if (go)
        place(go->first, go->second);
}

void DockWindow::place(DockGeometry geometry, std::uint64_t generation)
{
    auto* shell = m_in.shell;
    if (!shell)
        return;
    shell->run_on_main([this, geometry, generation, shell] {
        auto scale = shell->window_scale_factor(dock_label).value_or(1);
        auto work = m_in.manager ? m_in.manager->work_area() : std::nullopt;
        auto rect = dock_rect(geometry, scale, work, m_in.corner ? m_in.corner() : std::string("bottom-left"));
        apply(rect, generation);
    });
}

void DockWindow::apply(platform::ScreenRect rect, std::uint64_t generation)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_state.generation || m_state.phase != DockPhase::shown) {
            m_in.log("dock place SKIP: a newer show/hide came first");
            return;
        }
        m_state.placed = true;
        m_state.last_placed = rect;
    }
    auto& shell = *m_in.shell;
    std::expected<void, std::string> placed = std::unexpected(std::string("no window manager"));
    if (shell.has_window(dock_label) && m_in.manager) {
        // The toolkit's own size first: a window it believes larger is
        // given back its old size after the window manager's configure.
        (void)shell.set_window_size(dock_label, { int(rect.width), int(rect.height) });
        (void)shell.set_window_position(dock_label, { rect.x, rect.y });
        placed = set_topmost_noactivate(shell, *m_in.manager, dock_label, rect);
    }
    if (!placed) {
        std::lock_guard lock(m_mutex);
        if (generation == m_state.generation && m_state.phase == DockPhase::shown) {
            m_state.generation += 1;
            m_state.phase = DockPhase::hidden;
            m_state.placed = false;
            m_in.log(fmt::format("dock place FAILED gen={} — back to hidden (the next card warms again): {}",
                generation, placed.error()));
        }
        return;
    }
    (void)shell.keep_window_off_taskbar(dock_label);
    apply_card_area();
    m_in.log(fmt::format("dock ACTUAL intended=({},{}) size={}x{}", rect.x, rect.y, rect.width, rect.height));
    if (m_shown_event)
        m_shown_event(rect, generation);
}

void DockWindow::hide()
{
    {
        std::lock_guard lock(m_mutex);
        m_state.generation += 1;
        m_state.phase = DockPhase::hidden;
        m_state.placed = false;
    }
    if (auto* shell = m_in.shell)
        shell->run_on_main([shell] {
            if (shell->has_window(dock_label))
                (void)shell->hide_window(dock_label);
        });
}

bool DockWindow::hide_for_session()
{
    auto* shell = m_in.shell;
    if (!shell)
        return false;
    return shell
        ->call_on_main([shell] {
            auto visible = shell->is_window_visible(dock_label);
            if (!visible || !*visible)
                return false;
            (void)shell->hide_window(dock_label);
            return true;
        })
        .value_or(false);
}

bool DockWindow::placed_and_shown() const
{
    std::lock_guard lock(m_mutex);
    return m_state.phase == DockPhase::shown && m_state.placed;
}

bool DockWindow::in_use() const
{
    std::lock_guard lock(m_mutex);
    return m_state.phase != DockPhase::hidden;
}

void DockWindow::show_again()
{
    platform::ScreenRect rect;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.phase != DockPhase::shown || !m_state.placed)
            return;
        rect = m_state.last_placed;
        generation = m_state.generation;
    }
    if (auto* shell = m_in.shell)
        shell->run_on_main([this, rect, generation] { apply(rect, generation); });
}

DockShowState DockWindow::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void DockWindow::on_window_event(std::string_view label, shell::WindowEventKind kind)
{
    if (label == dock_label && kind == shell::WindowEventKind::destroyed)
        m_built = false;
    if (label != dock_label || kind != shell::WindowEventKind::moved || !m_in.shell || !m_in.manager)
        return;
    platform::ScreenRect target;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.phase != DockPhase::shown || !m_state.placed)
            return;
        target = m_state.last_placed;
    }
    auto& shell = *m_in.shell;
    auto at = shell.window_position(dock_label);
    auto visible = shell.is_window_visible(dock_label);
    if (!at || !visible || !*visible || (at->x == target.x && at->y == target.y))
        return;
    (void)set_topmost_noactivate(shell, *m_in.manager, dock_label, target);
    m_in.log(fmt::format("dock MOVE-GUARD ({},{}) -> ({},{})", at->x, at->y, target.x, target.y));
}

void DockWindow::set_card_area(std::vector<DockGeometry> cards)
{
    {
        std::lock_guard lock(m_mutex);
        m_cards = std::move(cards);
    }
    if (auto* shell = m_in.shell)
        shell->run_on_main([this] { apply_card_area(); });
}

void DockWindow::apply_card_area()
{
    std::optional<std::vector<DockGeometry>> cards;
    {
        std::lock_guard lock(m_mutex);
        cards = m_cards;
    }
    auto& shell = *m_in.shell;
    if (!cards || !m_in.shape || !shell.has_window(dock_label))
        return;
    auto window = shell.native_window(dock_label);
    if (!window)
        return;
    auto area = dock_card_area(*cards, shell.window_scale_factor(dock_label).value_or(1));
    if (auto shaped = m_in.shape->set_visible_area(*window, area); !shaped)
        m_in.log("dock shape FAILED: " + shaped.error());
}

}
