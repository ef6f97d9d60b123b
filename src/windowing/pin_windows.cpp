#include "windowing/pin_windows.h"

#include "base/logs.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

namespace orvane::windowing {

using namespace std::chrono_literals;

bool pin_needs_putting_back(const platform::ScreenRect& found, const platform::ScreenRect& wanted)
{
    auto off = [](std::int64_t a, std::int64_t b) { return std::llabs(a - b) > 8; };
    return off(found.x, wanted.x) || off(found.y, wanted.y) || off(found.width, wanted.width)
        || off(found.height, wanted.height);
}

bool press_is_outside(std::int32_t x, std::int32_t y, const std::vector<platform::TopWindow>& windows)
{
    for (const auto& window : windows) {
        const auto& e = window.frame;
        if (window.shown && x >= e.left && x < e.right && y >= e.top && y < e.bottom)
            return !window.own;
    }
    // No window there: the desktop's own background, which is no window of
    // ours on X11.
    return true;
}

PinWindows::PinWindows(std::shared_ptr<PinRegistry> registry, PinWindowsInputs inputs)
    : m_registry(std::move(registry))
    , m_in(std::move(inputs))
{
    if (!m_in.log)
        m_in.log = [](std::string_view line) { base::geom_log(line); };
}

PinArea PinWindows::area_now() const
{
    std::vector<platform::Monitor> monitors;
    if (m_in.screens)
        if (auto listed = m_in.screens->monitors())
            monitors = std::move(*listed);
    std::optional<platform::ScreenRect> near;
    if (m_in.shell) {
        auto* shell = m_in.shell;
        near = shell
                   ->call_on_main([shell]() -> std::optional<platform::ScreenRect> {
                       auto visible = shell->is_window_visible(shell::main_window_label);
                       auto position = shell->window_position(shell::main_window_label);
                       auto size = shell->window_size(shell::main_window_label);
                       if (!visible || !*visible || !position || !size)
                           return std::nullopt;
                       return platform::ScreenRect { position->x, position->y, std::uint32_t(size->width),
                           std::uint32_t(size->height) };
                   })
                   .value_or(std::nullopt);
    }
    return pin_area_of(monitors, near);
}

std::uint64_t PinWindows::open(std::shared_ptr<const PinPicture> image, std::optional<PinSource> source,
    bool close_on_outside_click, std::function<void()> on_closed)
{
    auto width = image->width;
    auto height = image->height;
    auto id = m_registry->add(std::move(image), std::move(source));
    if (on_closed) {
        std::lock_guard lock(m_closed_mutex);
        m_on_closed[id] = std::move(on_closed);
    }
    if (!m_in.shell)
        return id;
    auto place = fit_pin(area_now(), width, height);
    m_in.shell->run_on_main([this, id, place, close_on_outside_click] { build(id, place, close_on_outside_click); });
    return id;
}

void PinWindows::build(std::uint64_t id, PinPlace place, bool close_on_outside_click)
{
    auto& shell = *m_in.shell;
    shell::WindowDefinition definition;
    definition.label = pin_label(id);
    definition.url = fmt::format("pin.html?id={}", id);
    definition.title = "Pin";
    definition.size = { int(place.logical.width), int(place.logical.height) };
    definition.min_size = shell::Size { int(pin_min_width), int(pin_min_height) };
    definition.position = shell::Position { place.logical.x, place.logical.y };
    definition.maximizable = false;
    definition.minimizable = false;
    definition.decorations = false;
    definition.transparent = true;
    definition.always_on_top = true;
    definition.skip_taskbar = true;
    definition.visible = false;
    if (auto made = shell.create_window(definition); !made) {
        base::stderr_line(fmt::format("[pin] pin window failed: {}", made.error()));
        m_registry->forget_all(id);
        // A pin never shown was closed by no one: what it was to show is kept.
        (void)take_on_closed(id);
        return;
    }
    auto label = definition.label;
    // Placed before it shows, so it never appears where the window manager
    // would have put it.
    (void)shell.set_window_size(label, { int(place.physical.width), int(place.physical.height) });
    (void)shell.set_window_position(label, { place.physical.x, place.physical.y });
    m_in.log(fmt::format("[pin] before show: intended=({},{}) {}x{}", place.physical.x, place.physical.y,
        place.physical.width, place.physical.height));
    if (auto shown = shell.show_window(label); !shown) {
        m_in.log(fmt::format("[pin] show failed ({}): {}", label, shown.error()));
        return;
    }
    (void)shell.keep_window_off_taskbar(label);
    (void)shell.focus_window(label);
    if (close_on_outside_click)
        watch_outside_clicks(id);
    if (m_in.jobs)
        m_in.jobs->start_unnamed([this, id, place] { settle(id, place); });
}

void PinWindows::settle(std::uint64_t id, PinPlace place)
{
    auto sleep = m_in.jobs->sleeper();
    auto* shell = m_in.shell;
    auto label = pin_label(id);
    for (auto delay : { 150ms, 600ms, 1500ms }) {
        if (!sleep(delay) || m_registry->touched(id))
            return;
        auto found = shell
                         ->call_on_main([shell, label]() -> std::optional<platform::ScreenRect> {
                             auto visible = shell->is_window_visible(label);
                             auto position = shell->window_position(label);
                             auto size = shell->window_size(label);
                             if (!visible || !*visible || !position || !size)
                                 return std::nullopt;
                             return platform::ScreenRect { position->x, position->y, std::uint32_t(size->width),
                                 std::uint32_t(size->height) };
                         })
                         .value_or(std::nullopt);
        if (!found)
            return;
        if (!pin_needs_putting_back(*found, place.physical))
            continue;
        m_in.log(fmt::format("[pin] moved after show to ({},{}) {}x{} -> back to ({},{}) {}x{}", found->x, found->y,
            found->width, found->height, place.physical.x, place.physical.y, place.physical.width,
            place.physical.height));
        shell->run_on_main([shell, label, place] {
            (void)shell->set_window_size(label, { int(place.physical.width), int(place.physical.height) });
            (void)shell->set_window_position(label, { place.physical.x, place.physical.y });
        });
    }
}

void PinWindows::watch_outside_clicks(std::uint64_t id)
{
    if (!m_in.windows || !m_in.clicks)
        return;
    {
        std::lock_guard lock(m_watch_mutex);
        auto count = m_in.clicks->count();
        m_watched[id] = count;
        if (m_watching)
            return;
        m_watching = true;
        m_next_press = count;
    }
    m_in.log(fmt::format("[pin] watching clicks outside for pin_{}", id));
    auto round = [this] { return read_presses(); };
    if (m_in.run_watcher) {
        m_in.run_watcher(round);
        return;
    }
    if (!m_in.jobs)
        return;
    m_in.jobs->start_unnamed([round, sleep = m_in.jobs->sleeper()] {
        while (sleep(25ms) && round()) {
        }
    });
}

bool PinWindows::read_presses()
{
    auto reading = m_in.clicks->read_from(m_next_press);
    m_next_press = reading.next;
    if (reading.lost != 0)
        m_in.log(fmt::format("[pin] {} clicks were overwritten before they were read", reading.lost));
    std::vector<std::uint64_t> closing;
    if (!reading.presses.empty()) {
        std::vector<platform::TopWindow> windows;
        if (auto listed = m_in.windows->top_windows())
            windows = std::move(*listed);
        for (const auto& press : reading.presses) {
            if (!press_is_outside(press.x, press.y, windows))
                continue;
            std::lock_guard lock(m_watch_mutex);
            for (auto it = m_watched.begin(); it != m_watched.end();) {
                if (it->second < press.number) {
                    closing.push_back(it->first);
                    it = m_watched.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (auto id : closing) {
        m_in.log(fmt::format("[pin] closed by a click outside (pin_{})", id));
        close(id);
    }
    std::lock_guard lock(m_watch_mutex);
    if (m_watched.empty())
        m_watching = false;
    return m_watching;
}

std::size_t PinWindows::watched() const
{
    std::lock_guard lock(m_watch_mutex);
    return m_watched.size();
}

std::function<void()> PinWindows::take_on_closed(std::uint64_t id)
{
    std::lock_guard lock(m_closed_mutex);
    auto found = m_on_closed.find(id);
    if (found == m_on_closed.end())
        return {};
    auto on_closed = std::move(found->second);
    m_on_closed.erase(found);
    return on_closed;
}

void PinWindows::close(std::uint64_t id)
{
    m_registry->forget_images(id);
    if (auto on_closed = take_on_closed(id))
        on_closed();
    if (!m_in.shell)
        return;
    auto* shell = m_in.shell;
    shell->run_on_main([shell, label = pin_label(id)] {
        if (shell->has_window(label))
            (void)shell->destroy_window(label);
    });
}

void PinWindows::on_window_event(std::string_view label, shell::WindowEventKind kind)
{
    if (kind != shell::WindowEventKind::destroyed)
        return;
    if (auto id = pin_id_of_label(label)) {
        m_registry->forget_all(*id);
        if (auto on_closed = take_on_closed(*id))
            on_closed();
        std::lock_guard lock(m_watch_mutex);
        m_watched.erase(*id);
    }
}

}
