#include "windowing/edge_launcher.h"

#include "base/logs.h"
#include "commands/records.generated.h"
#include "settings/face.h"
#include "shell/window_labels.h"
#include "windowing/edge_zorder.h"
#include "windowing/window_helpers.h"

#include <fmt/format.h>

#include <cmath>

namespace orvane::windowing {

namespace {

    using namespace std::chrono_literals;
    constexpr std::string_view k_edge_label = shell::edge_label;
    constexpr auto k_edge_main_bound = 1500ms;

    bool seam_says(const std::function<bool()>& seam) { return seam && seam(); }

    bool rect_holds(const platform::ScreenRect& r, std::int32_t x, std::int32_t y)
    {
        return x >= r.x && y >= r.y && x < r.x + std::int32_t(r.width) && y < r.y + std::int32_t(r.height);
    }

}

bool edge_repair_due(std::uint32_t streak, std::optional<std::uint64_t> seconds_since_last)
{
    if (streak == 0 || !seconds_since_last)
        return true;
    return *seconds_since_last >= (std::uint64_t(2) << std::min<std::uint32_t>(streak - 1, 4));
}

bool CollapseWatch::sample(PointerOnLauncher where)
{
    if (where == PointerOnLauncher::unknown)
        return false;
    if (where == PointerOnLauncher::on) {
        m_off = 0;
        return false;
    }
    if (m_off >= 2)
        return true;
    m_off += 1;
    return false;
}

EdgeLauncher::EdgeLauncher(EdgeLauncherInputs inputs)
    : m_in(std::move(inputs))
    , m_keeper_clock(std::chrono::steady_clock::now())
{
    if (!m_in.log)
        m_in.log = [](std::string_view line) { base::geom_log(line); };
    if (!m_in.error_line)
        m_in.error_line = [](std::string_view line) { base::stderr_line(line); };
    if (!m_in.settings)
        m_in.settings = [] { return settings::AppSettings {}; };
    if (!m_in.clicks)
        m_in.clicks = std::make_shared<ClickRing>();
}

EdgeLauncher::~EdgeLauncher()
{
    std::lock_guard lock(m_watch_mutex);
    m_watch.reset();
}

bool EdgeLauncher::sleep(std::chrono::milliseconds span)
{
    if (m_in.jobs)
        return m_in.jobs->sleeper()(span);
    std::this_thread::sleep_for(span);
    return true;
}

std::string EdgeLauncher::position_now() { return m_in.settings().edge_launcher_position; }

bool EdgeLauncher::launcher_hidden_now(const settings::AppSettings&)
{
    return seam_says(m_in.seams.region_session_recent) || seam_says(m_in.seams.recording_active);
}

std::expected<void, std::string> EdgeLauncher::build()
{
    auto& shell = *m_in.shell;
    if (shell.has_window(k_edge_label)) {
        m_built = true;
        return {};
    }
    m_mounted = false;
    auto definition = placed_helper_window(k_edge_label, "edge-handle.html", "Capture Launcher", { 52, 4 });
    // Without a compositor the fan's clear parts would show black: the
    // shell then cuts the window to what the page draws, and the fan's own
    // area below is left alone.
    definition.unblended_clear = shell::UnblendedClear::cut_out;
    auto made = shell.create_window(definition);
    m_built = made.has_value();
    return made;
}

std::expected<void, std::string> EdgeLauncher::build_from_any_thread()
{
    if (!m_in.shell)
        return std::unexpected(std::string("no shell"));
    auto built = m_in.shell->call_on_main([this] { return build(); }, std::chrono::milliseconds(5000));
    if (!built)
        return std::unexpected(std::string("main thread did not answer in 5s"));
    return *built;
}

EdgeMonitor EdgeLauncher::monitor()
{
    EdgeMonitor fallback;
    if (!m_in.shell)
        return fallback;
    auto* shell = m_in.shell;
    struct Seen {
        std::optional<std::pair<std::int32_t, std::int32_t>> edge, main;
        int scale = 1;
    };
    auto centre = [shell](std::string_view label) -> std::optional<std::pair<std::int32_t, std::int32_t>> {
        auto at = shell->window_position(label);
        auto size = shell->window_size(label);
        if (!at || !size)
            return std::nullopt;
        return std::pair { at->x + size->width / 2, at->y + size->height / 2 };
    };
    // By value: a main thread slower than the bound still runs the task.
    auto seen = shell->call_on_main([shell, centre] {
                          Seen s;
                          if (shell->has_window(k_edge_label)) {
                              s.edge = centre(k_edge_label);
                              s.scale = shell->window_scale_factor(k_edge_label).value_or(1);
                          }
                          if (shell->has_window(shell::main_window_label))
                              s.main = centre(shell::main_window_label);
                          return s;
                      }, k_edge_main_bound)
                    .value_or(Seen {});
    auto monitors = m_in.screens ? m_in.screens->monitors() : std::unexpected(std::string("no screen"));
    if (!monitors || monitors->empty())
        return fallback;
    auto of = [&](const std::optional<std::pair<std::int32_t, std::int32_t>>& at) -> const platform::Monitor* {
        if (!at)
            return nullptr;
        for (const auto& m : *monitors)
            if (rect_holds(m.rect, at->first, at->second))
                return &m;
        return nullptr;
    };
    const platform::Monitor* chosen = of(seen.edge);
    if (!chosen)
        chosen = of(seen.main);
    if (!chosen)
        for (const auto& m : *monitors)
            if (m.primary)
                chosen = &m;
    if (!chosen)
        chosen = &monitors->front();
    return { chosen->rect.x, chosen->rect.y, chosen->rect.width, chosen->rect.height, double(std::max(seen.scale, 1)) };
}

std::optional<platform::ScreenRect> EdgeLauncher::window_rect(bool shown_only)
{
    auto* shell = m_in.shell;
    if (!shell)
        return std::nullopt;
    return shell
        ->call_on_main(
            [shell, shown_only]() -> std::optional<platform::ScreenRect> {
                if (!shell->has_window(k_edge_label) || (shown_only && !shell->is_window_visible(k_edge_label).value_or(false)))
                    return std::nullopt;
                auto at = shell->window_position(k_edge_label);
                auto size = shell->window_size(k_edge_label);
                if (!at || !size)
                    return std::nullopt;
                return platform::ScreenRect { at->x, at->y, std::uint32_t(size->width), std::uint32_t(size->height) };
            },
            k_edge_main_bound)
        .value_or(std::nullopt);
}

std::optional<EdgeTipRect> EdgeLauncher::tip_now()
{
    std::lock_guard lock(m_tip_mutex);
    return m_tip;
}

void EdgeLauncher::hide_window()
{
    if (auto* shell = m_in.shell)
        shell->run_on_main([shell] {
            if (shell->has_window(k_edge_label))
                (void)shell->hide_window(k_edge_label);
        });
}

void EdgeLauncher::show(const std::string& position, bool expanded, bool raise)
{
    auto* shell = m_in.shell;
    if (!shell)
        return;
    bool hidden_while_recording = seam_says(m_in.seams.recording_active);
    if (held_by_grab()) {
        m_in.log("[edge] show held: a capture is taking the screen");
        return;
    }
    auto mon = monitor();
    auto rect = edge_physical_rect(mon, edge_launcher_geometry(mon, position, expanded));
    auto* manager = m_in.manager;
    auto placed = shell->call_on_main(
        [this, shell, manager, rect, hidden_while_recording] {
            // Asked again on the main thread, where the grab's hide runs: a
            // hold taken since the first look keeps the window unmapped.
            if (!shell->has_window(k_edge_label) || held_by_grab())
                return false;
            auto place = [&] {
                (void)shell->set_window_size(k_edge_label, { int(rect.width), int(rect.height) });
                (void)shell->set_window_position(k_edge_label, { rect.x, rect.y });
                if (auto native = shell->native_window(k_edge_label); native && manager)
                    manager->move_resize(*native, rect);
            };
            place();
            if (hidden_while_recording) {
                m_in.log("[edge] show skipped: hidden while recording");
            } else {
                if (manager)
                    (void)set_topmost_noactivate(*shell, *manager, k_edge_label, rect);
                else
                    (void)shell->show_window_without_focus(k_edge_label);
                (void)shell->keep_window_off_taskbar(k_edge_label);
            }
            place();
            return true;
        },
        k_edge_main_bound);
    if (!placed.value_or(false))
        return;
    if (!hidden_while_recording && !on_top())
        repair_on_top();
    if (raise && !hidden_while_recording)
        shell->run_on_main([shell] { (void)shell->raise_window(k_edge_label); });
    apply_region(position, expanded);
    if (expanded) {
        if (auto actual = window_rect(false))
            m_in.log(fmt::format("[edge-geom] expand pos={} want=({},{}) {}x{} actual=({},{}) {}x{}", position, rect.x,
                rect.y, rect.width, rect.height, actual->x, actual->y, actual->width, actual->height));
    }
}

void EdgeLauncher::apply_region(const std::string& position, bool expanded)
{
    auto* shell = m_in.shell;
    if (!shell || !m_in.shape)
        return;
    auto native = shell->call_on_main(
        [shell]() -> std::expected<std::uint64_t, std::string> {
            if (shell->window_cut_to_page(k_edge_label))
                return std::unexpected(std::string("cut to its page"));
            return shell->native_window(k_edge_label);
        },
        k_edge_main_bound);
    if (!native || !*native)
        return;
    {
        std::lock_guard lock(m_region_mutex);
        m_region_position = position;
    }
    m_region_expanded = expanded;
    auto area = edge_fan_area(position, expanded, monitor().scale, tip_now());
    if (!area)
        (void)m_in.shape->clear_visible_area(**native);
    else
        (void)m_in.shape->set_visible_area(**native, *area);
}

void EdgeLauncher::set_tip_rect(std::optional<EdgeTipRect> rect)
{
    {
        std::lock_guard lock(m_tip_mutex);
        m_tip = rect;
    }
    std::string position;
    {
        std::lock_guard lock(m_region_mutex);
        position = m_region_position;
    }
    if (!position.empty() && m_region_expanded)
        apply_region(position, true);
}

bool EdgeLauncher::on_top()
{
    auto* shell = m_in.shell;
    if (!shell || !m_in.windows)
        return true;
    auto native = shell->call_on_main([shell] { return shell->native_window(k_edge_label); }, k_edge_main_bound);
    if (!native || !*native)
        return false;
    auto windows = m_in.windows->top_windows();
    if (!windows)
        return true;
    auto self = std::ranges::find_if(*windows, [id = **native](const platform::TopWindow& w) { return w.id == id; });
    if (self == windows->end() || !self->look.above)
        return false;
    return !window_is_covered(self->frame, windows_above(*windows, **native, std::nullopt));
}

void EdgeLauncher::repair_on_top()
{
    // X11 restacks a managed window through its window manager, which
    // offers no "just under this one": the launcher takes the above band
    // again, which lifts it over the ordinary window that covers it.
    if (auto* shell = m_in.shell)
        shell->run_on_main([shell] {
            if (!shell->has_window(k_edge_label))
                return;
            (void)shell->set_window_always_on_top(k_edge_label, false);
            (void)shell->set_window_always_on_top(k_edge_label, true);
        });
}

PointerOnLauncher EdgeLauncher::pointer_on_launcher()
{
    if (!m_in.shell || !m_in.desktop)
        return PointerOnLauncher::unknown;
    auto pointer = m_in.desktop->pointer_position();
    if (!pointer)
        return PointerOnLauncher::unknown;
    auto rect = window_rect(true);
    if (!rect || !rect_holds(*rect, pointer->x, pointer->y))
        return PointerOnLauncher::off;
    // Outside the fan's outline the pointer is over what lies below.
    std::string position;
    {
        std::lock_guard lock(m_region_mutex);
        position = m_region_position;
    }
    auto area = edge_fan_area(position, m_region_expanded, monitor().scale, tip_now());
    if (!area)
        return PointerOnLauncher::on;
    auto x = pointer->x - rect->x, y = pointer->y - rect->y;
    return std::ranges::any_of(*area, [x, y](const platform::ScreenRect& r) { return rect_holds(r, x, y); })
        ? PointerOnLauncher::on
        : PointerOnLauncher::off;
}

void EdgeLauncher::emit_config()
{
    if (!m_in.emit || !m_in.shell)
        return;
    auto* shell = m_in.shell;
    if (!shell->call_on_main([shell] { return shell->has_window(k_edge_label); }, k_edge_main_bound).value_or(false))
        return;
    if (auto text = commands::encode(settings::edge_config(m_in.settings())))
        m_in.emit("edge-config", *text);
}

std::string EdgeLauncher::config_text()
{
    return edge_config_text(m_in.settings(), { seam_says(m_in.seams.replay_running), seam_says(m_in.seams.recording_active) });
}

void EdgeLauncher::configure_hook(bool enabled, const std::string& position)
{
    m_hook_enabled = enabled;
    std::lock_guard lock(m_hook_mutex);
    m_hook_position = position;
    if (!m_in.screens)
        return;
    if (auto monitors = m_in.screens->monitors())
        for (const auto& m : *monitors)
            if (m.primary)
                m_primary = m.rect;
}

void EdgeLauncher::ensure_hook()
{
    std::lock_guard lock(m_watch_mutex);
    if (m_watch || !m_in.watch_pointer)
        return;
    std::weak_ptr<EdgeLauncher> weak = weak_from_this();
    auto watch = m_in.watch_pointer({ .moved =
                                          [weak](std::int32_t x, std::int32_t y) {
                                              if (auto self = weak.lock())
                                                  self->pointer_moved(x, y);
                                          },
        // Only the watch's thread writes the ring: a restart ends the old
        // watch before the new one starts.
        .pressed = [clicks = m_in.clicks](std::int32_t x, std::int32_t y) { clicks->record(x, y); },
        .wheel =
            [weak] {
                if (auto self = weak.lock(); self && self->m_in.seams.wheel_turned)
                    self->m_in.seams.wheel_turned();
            } });
    if (!watch) {
        // The launcher still opens from its page when the pointer reaches it.
        m_in.error_line(fmt::format("[edge_mouse] pointer watch failed: {}\n", watch.error()));
        return;
    }
    m_watch = std::move(*watch);
}

void EdgeLauncher::restart_hook()
{
    {
        std::lock_guard lock(m_watch_mutex);
        m_watch.reset();
    }
    ensure_hook();
}

void EdgeLauncher::pointer_moved(std::int32_t x, std::int32_t y)
{
    if (!m_hook_enabled || m_hook_suppressed)
        return;
    std::string position;
    platform::ScreenRect primary;
    {
        std::lock_guard lock(m_hook_mutex);
        position = m_hook_position;
        primary = m_primary;
    }
    if (!edge_trigger_zone(position, x - primary.x, y - primary.y, std::int32_t(primary.width), std::int32_t(primary.height))) {
        m_trigger_latch = false;
        return;
    }
    if (seam_says(m_in.seams.region_session_recent)) {
        m_trigger_latch = false;
        return;
    }
    if (m_trigger_latch.exchange(true))
        return;
    if (m_built && m_in.emit)
        m_in.emit("edge-trigger", "null");
}

void EdgeLauncher::spawn_wake()
{
    if (!m_in.jobs)
        return;
    m_in.jobs->start_unnamed([self = shared_from_this()] { self->wake(); });
}

void EdgeLauncher::wake()
{
    auto record = m_in.settings();
    configure_hook(record.edge_launcher_enabled, record.edge_launcher_position);
    ensure_hook();
    if (!record.edge_launcher_enabled) {
        hide_window();
        return;
    }
    if (auto built = build_from_any_thread(); !built) {
        m_in.error_line(fmt::format("[edge] ensure window failed: \"{}\"\n", built.error()));
        return;
    }
    spawn_keeper();
    show(record.edge_launcher_position, false, true);
    emit_config();
}

void EdgeLauncher::mark_ready()
{
    m_mounted = true;
    if (!m_in.settings().edge_launcher_enabled || m_first_show_started.exchange(true) || !m_in.jobs)
        return;
    m_in.jobs->start_unnamed([self = shared_from_this()] { self->first_show_wake(); });
}

void EdgeLauncher::first_show_wake()
{
    m_in.log("[edge-wake] first-show wake (hide→show)");
    hide_window();
    if (!sleep(60ms))
        return;
    show(position_now(), false, true);
    emit_config();
}

void EdgeLauncher::spawn_mount_fallback()
{
    if (!m_in.jobs)
        return;
    m_in.jobs->start_unnamed([self = shared_from_this()] {
        if (!self->m_in.settings().edge_launcher_enabled)
            return;
        for (int i = 0; i < 80; ++i) {
            if (self->m_mounted) {
                self->mark_ready();
                return;
            }
            if (!self->sleep(250ms))
                return;
        }
        self->m_in.log("[edge-wake] fallback: webview not mounted in 20s -> rebuild");
        self->rebuild();
    });
}

void EdgeLauncher::rebuild()
{
    auto* shell = m_in.shell;
    if (!shell)
        return;
    (void)shell->call_on_main(
        [shell] {
            if (shell->has_window(k_edge_label))
                (void)shell->destroy_window(k_edge_label);
            return true;
        },
        k_edge_main_bound);
    m_built = false;
    if (auto built = build_from_any_thread(); !built) {
        m_in.log(fmt::format("[edge-wake] fallback rebuild failed: {}", built.error()));
        return;
    }
    for (int i = 0; i < 40 && !m_mounted; ++i)
        if (!sleep(250ms))
            return;
    show(position_now(), false, false);
    emit_config();
    m_in.log("[edge-wake] fallback rebuild done");
    if (sleep(600ms))
        converge("post-rebuild");
}

std::expected<void, std::string> EdgeLauncher::heal_rebuild()
{
    m_built = false;
    if (auto built = build_from_any_thread(); !built)
        return built;
    for (int i = 0; i < 267 && !m_mounted; ++i)
        if (!sleep(15ms))
            return {};
    show(position_now(), false, false);
    emit_config();
    if (m_in.jobs)
        m_in.jobs->start_unnamed([self = shared_from_this()] {
            if (self->sleep(600ms))
                self->converge("post-rebuild");
        });
    return {};
}

void EdgeLauncher::request_rewake()
{
    if (!m_in.settings().edge_launcher_enabled || !m_in.jobs)
        return;
    if (m_rewake_pending.exchange(true)) {
        m_in.log("[edge-rewake] coalesced (already pending)");
        return;
    }
    m_in.jobs->start_unnamed([self = shared_from_this()] { self->rewake(); });
}

void EdgeLauncher::rewake()
{
    if (!sleep(1000ms))
        return;
    m_rewake_pending = false;
    m_in.log("[edge-rewake] START");
    auto record = m_in.settings();
    if (!record.edge_launcher_enabled) {
        restart_hook();
        return;
    }
    configure_hook(true, record.edge_launcher_position);
    restart_hook();
    if (auto built = build_from_any_thread(); !built) {
        m_in.log(fmt::format("[edge-rewake] ensure window FAILED: \"{}\"", built.error()));
        return;
    }
    spawn_keeper();
    for (int pass = 0; pass < 4; ++pass) {
        hide_window();
        if (!sleep(pass == 0 ? 220ms : 120ms))
            return;
        show(record.edge_launcher_position, false, false);
        if (!sleep(90ms))
            return;
    }
    emit_config();
    auto mon = monitor();
    auto r = edge_launcher_geometry(mon, record.edge_launcher_position, false);
    m_in.log(fmt::format("[edge-rewake] DONE pos={} rect=({},{},{},{})", record.edge_launcher_position, r.x, r.y, r.width, r.height));
    if (sleep(450ms))
        converge("post-rewake");
}

std::string EdgeLauncher::set_expanded(bool expanded)
{
    auto record = m_in.settings();
    const auto& position = record.edge_launcher_position;
    bool was_expanded = m_expanded;
    bool forbidden = launcher_hidden_now(record);
    if (!forbidden) {
        auto* shell = m_in.shell;
        bool visible = shell
            && shell->call_on_main([shell] { return shell->has_window(k_edge_label) && shell->is_window_visible(k_edge_label).value_or(false); },
                       k_edge_main_bound)
                   .value_or(false);
        if (expanded && visible && was_expanded) {
            m_hook_suppressed = true;
            m_trigger_latch = true;
            return position;
        }
        if (!expanded && was_expanded) {
            auto over = pointer_on_launcher();
            if (visible && over == PointerOnLauncher::on) {
                m_in.log("[edge-geom] collapse ignored: the cursor is still on the launcher");
                m_hook_suppressed = true;
                m_trigger_latch = true;
                if (m_in.emit)
                    m_in.emit("edge-trigger", "null");
                return position;
            }
            int code = over == PointerOnLauncher::off ? 0 : over == PointerOnLauncher::on ? 1 : 2;
            m_in.log(fmt::format("[edge-geom] collapse (cursor on the launcher: {})", code));
        }
    }
    m_expanded = expanded;
    m_hook_suppressed = expanded;
    if (expanded)
        m_trigger_latch = true;
    if (forbidden) {
        hide_window();
        return position;
    }
    // X11 has no desktop-wide "busy or presenting" state to ask; the
    // launcher is raised only by the wakes.
    show(position, expanded, false);
    return position;
}

void EdgeLauncher::force_collapse()
{
    m_expanded = false;
    m_hook_suppressed = false;
    auto record = m_in.settings();
    if (!record.edge_launcher_enabled)
        return;
    auto* shell = m_in.shell;
    if (shell && shell->call_on_main([shell] { return shell->has_window(k_edge_label); }, k_edge_main_bound).value_or(false)) {
        if (m_in.emit)
            m_in.emit("edge-force-collapse", "null");
        hide_window();
    }
    if (!sleep(150ms))
        return;
    show(record.edge_launcher_position, false, false);
    emit_config();
}

void EdgeLauncher::spawn_keeper()
{
    if (m_keeper_started.exchange(true) || !m_in.jobs)
        return;
    m_in.jobs->start_unnamed([self = shared_from_this()] { self->keeper_loop(); });
}

void EdgeLauncher::keeper_loop()
{
    std::uint32_t streak = 0;
    std::optional<std::chrono::steady_clock::time_point> last_repair;
    while (sleep(1200ms)) {
        if (!m_in.settings().edge_launcher_enabled)
            continue;
        if (m_expanded) {
            CollapseWatch watch;
            while (sleep(300ms)) {
                if (!m_expanded || !m_in.settings().edge_launcher_enabled)
                    break;
                if (watch.sample(pointer_on_launcher())) {
                    m_in.log("[edge] watchdog: cursor off-fan while expanded -> force collapse");
                    force_collapse();
                    break;
                }
            }
            continue;
        }
        auto* shell = m_in.shell;
        if (!shell || !shell->call_on_main([shell] { return shell->has_window(k_edge_label) && shell->is_window_visible(k_edge_label).value_or(false); },
                                k_edge_main_bound)
                           .value_or(false))
            continue;
        if (on_top()) {
            streak = 0;
            continue;
        }
        std::optional<std::uint64_t> since;
        if (last_repair)
            since = std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *last_repair).count());
        if (!edge_repair_due(streak, since))
            continue;
        m_in.log(fmt::format("[edge] keeper: not on top -> re-assert (streak={})", streak));
        repair_on_top();
        last_repair = std::chrono::steady_clock::now();
        streak = streak == std::numeric_limits<std::uint32_t>::max() ? streak : streak + 1;
    }
}

void EdgeLauncher::converge(std::string_view reason)
{
    auto record = m_in.settings();
    if (!record.edge_launcher_enabled || m_expanded || seam_says(m_in.seams.region_session_recent))
        return;
    if (!m_in.shell)
        return;
    auto mon = monitor();
    auto want = edge_physical_rect(mon, edge_launcher_geometry(mon, record.edge_launcher_position, false));
    auto place = [this] { return window_rect(true); };
    auto actual = place();
    if (!actual)
        return;
    auto near = [&want](const platform::ScreenRect& p) { return std::abs(p.x - want.x) <= 8 && std::abs(p.y - want.y) <= 8; };
    if (near(*actual))
        return;
    m_in.log(fmt::format("[edge-pos:{}] MISPLACED actual=({},{}) want=({},{}) -> re-apply", reason, actual->x, actual->y, want.x, want.y));
    if (reason == "post-session" && m_in.seams.mark_composite_stale)
        m_in.seams.mark_composite_stale();
    if (m_expanded)
        return;
    show(record.edge_launcher_position, false, false);
    auto after = place();
    if (!after)
        return;
    m_in.log(fmt::format("[edge-pos:{}] after re-apply actual=({},{}) {}", reason, after->x, after->y,
        near(*after) ? "CONVERGED" : "still off (next tick retries)"));
}

std::uint32_t EdgeLauncher::hide_for_session(std::chrono::milliseconds settle)
{
    std::uint32_t bits = 0;
    bool exists = false;
    if (auto* shell = m_in.shell; shell && m_built) {
        hold_for_grab();
        auto seen = shell->call_on_main(
            [this, shell] {
                std::pair<bool, bool> out { shell->has_window(k_edge_label), false };
                if (!out.first)
                    return out;
                out.second = shell->is_window_visible(k_edge_label).value_or(false);
                // X11 has no cloak that keeps a window mapped but out of the
                // picture: a shown launcher is unmapped at once, then hidden
                // through the toolkit, and the grab's restore shows it again.
                if (out.second) {
                    if (m_in.manager)
                        (void)cloak_window(*shell, *m_in.manager, k_edge_label);
                    (void)shell->hide_window(k_edge_label);
                }
                return out;
            },
            k_edge_main_bound);
        if (seen) {
            exists = seen->first;
            if (seen->second)
                bits |= edge_hidden_bit;
            if (exists)
                m_in.log(fmt::format("[chrome] edge visible={} -> cloak+hide", seen->second));
        }
    }
    if (seam_says(m_in.seams.hide_dock_for_session))
        bits |= dock_hidden_bit;
    if (settle.count() > 0 && (exists || (bits & dock_hidden_bit)))
        (void)sleep(settle);
    return bits;
}

void EdgeLauncher::hold_for_grab()
{
    std::lock_guard lock(m_grab_mutex);
    if (m_grabs_holding++ == 0)
        m_grab_held_since = std::chrono::steady_clock::now();
}

void EdgeLauncher::release_grab_hold()
{
    std::lock_guard lock(m_grab_mutex);
    m_grabs_holding = std::max(m_grabs_holding - 1, 0);
}

bool EdgeLauncher::held_by_grab()
{
    // Longer than any scroll capture a user would make.
    constexpr auto k_longest_hold = 10min;
    std::lock_guard lock(m_grab_mutex);
    if (m_grabs_holding > 0 && std::chrono::steady_clock::now() - m_grab_held_since > k_longest_hold) {
        m_grabs_holding = 0;
        m_in.log("[edge] a capture's hold on the launcher was never released; it ends now");
    }
    return m_grabs_holding > 0;
}

void EdgeLauncher::release_after_grab() { release_grab_hold(); }

void EdgeLauncher::show_after_grab()
{
    release_grab_hold();
    // It comes back as the handle: a fan open before the grab closes, and
    // its page with it.
    if (m_expanded.exchange(false)) {
        m_hook_suppressed = false;
        if (m_in.emit)
            m_in.emit("edge-force-collapse", "null");
    }
    show(position_now(), false, false);
    if (!m_in.jobs)
        return;
    m_in.jobs->start_unnamed([self = shared_from_this()] {
        if (self->sleep(450ms))
            self->converge("post-grab");
    });
}

}
