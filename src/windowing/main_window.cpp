#include "windowing/main_window.h"

#include "base/logs.h"
#include "commands/events.generated.h"
#include "commands/events.h"

#include <fmt/format.h>

#include <limits>

namespace orvane::windowing {

namespace {

    using namespace std::chrono_literals;

    constexpr auto k_close_hide_delay = 30ms;
    constexpr auto k_position_check_delay = 150ms;
    constexpr auto k_startup_record_delay = 1500ms;

    std::string geom_debug(const std::optional<MainGeom>& geom)
    {
        if (!geom)
            return "None";
        return fmt::format("Some(MainGeom {{ x: {}, y: {}, w: {}, h: {} }})", geom->x, geom->y, geom->width, geom->height);
    }

    std::optional<platform::ScreenRect> clip(const platform::ScreenRect& monitor, const std::optional<platform::ScreenRect>& work)
    {
        if (!work)
            return monitor;
        std::int64_t left = std::max<std::int64_t>(monitor.x, work->x);
        std::int64_t top = std::max<std::int64_t>(monitor.y, work->y);
        std::int64_t right = std::min<std::int64_t>(std::int64_t(monitor.x) + monitor.width, std::int64_t(work->x) + work->width);
        std::int64_t bottom = std::min<std::int64_t>(std::int64_t(monitor.y) + monitor.height, std::int64_t(work->y) + work->height);
        if (right <= left || bottom <= top)
            return monitor;
        return platform::ScreenRect { std::int32_t(left), std::int32_t(top), std::uint32_t(right - left), std::uint32_t(bottom - top) };
    }

    std::int64_t distance_squared(const platform::ScreenRect& r, platform::DesktopPoint p)
    {
        std::int64_t dx = p.x < r.x ? r.x - p.x : (p.x >= std::int64_t(r.x) + r.width ? p.x - (std::int64_t(r.x) + r.width - 1) : 0);
        std::int64_t dy = p.y < r.y ? r.y - p.y : (p.y >= std::int64_t(r.y) + r.height ? p.y - (std::int64_t(r.y) + r.height - 1) : 0);
        return dx * dx + dy * dy;
    }

}

MainWindow::MainWindow(MainWindowInputs inputs)
    : m_in(std::move(inputs))
    , m_saver(MainGeomSaver::Hooks {
          .sleep = [this](std::chrono::milliseconds wait) { m_jobs.sleeper()(wait); },
          .start_thread = [this](std::function<void()> body) { m_jobs.start_unnamed(std::move(body)); },
          .write =
              [this](const MainGeom& geom) {
                  // Silent by design: the next move writes it again.
                  if (auto path = m_in.geom_path ? m_in.geom_path() : std::nullopt)
                      (void)write_main_geom_file(*path, geom);
              },
      })
{
}

MainWindow::~MainWindow() { stop(); }

void MainWindow::stop()
{
    m_jobs.stop();
    m_jobs.wait_idle(2s);
}

void MainWindow::log(std::string_view line) const
{
    if (m_in.log)
        m_in.log(line);
    else
        base::geom_log(line);
}

bool MainWindow::exists() const { return m_in.shell && m_in.shell->has_window(main_window_label); }

std::optional<std::uint64_t> MainWindow::native() const
{
    if (!m_in.shell)
        return std::nullopt;
    auto id = m_in.shell->native_window(main_window_label);
    if (!id)
        return std::nullopt;
    return *id;
}

std::optional<MainWindow::Rect> MainWindow::read_rect() const
{
    if (!exists())
        return std::nullopt;
    auto id = native();
    if (id && m_in.window_manager) {
        if (m_in.window_manager->minimized(*id))
            return Rect { {}, true };
        if (auto outer = m_in.window_manager->outer_rect(*id))
            return Rect { platform::edges_of(*outer), false };
    }
    auto position = m_in.shell->window_position(main_window_label);
    auto size = m_in.shell->window_size(main_window_label);
    if (!position || !size)
        return std::nullopt;
    return Rect { { position->x, position->y, position->x + size->width, position->y + size->height }, false };
}

void MainWindow::native_hide()
{
    (void)m_in.shell->hide_window(main_window_label);
}

bool MainWindow::show_via_gate(const std::function<void()>& show, Recording recording)
{
    if (recording == Recording::gives_way) {
        if (m_in.show_over_recording)
            m_in.show_over_recording(main_window_label, show);
        else
            show();
        return true;
    }
    if (m_in.show_through)
        return m_in.show_through(main_window_label, show);
    show();
    return true;
}

void MainWindow::restore()
{
    if (m_in.shell)
        m_in.shell->run_on_main([this] { restore_on_main(); });
}

void MainWindow::bring_forward()
{
    if (m_in.shell)
        m_in.shell->run_on_main([this] { restore_on_main(Recording::gives_way); });
}

void MainWindow::restore_at_start()
{
    if (!m_in.shell)
        return;
    m_in.shell->run_on_main([this] {
        if (m_in_tray) {
            log("[main] start-up show skipped: put in the tray since it appeared");
            return;
        }
        if (m_capture_under_way.load() && !owe_show_to_capture())
            return;
        restore_on_main();
    });
}

bool MainWindow::owe_show_to_capture()
{
    // Shown now, the window would come up over the capture's overlay.
    if (!m_hidden_for_capture.load()) {
        std::lock_guard lock(m_placement_mutex);
        m_saved_placement = Placement { .maximized = false, .had_focus = true };
    }
    m_hidden_for_capture = true;
    log("[main] start-up show waits for the capture under way");
    // A restore that came meanwhile found the mark either set, and shows the
    // window, or not yet, and the show is still this one's to do.
    return !m_capture_under_way.load() && m_hidden_for_capture.exchange(false);
}

void MainWindow::put_back_in_place()
{
    auto& shell = *m_in.shell;
    if (shell.is_window_visible(main_window_label).value_or(true)
        || shell.is_window_maximized(main_window_label).value_or(false))
        return;
    auto place = m_last_good.load();
    if (!place)
        return;
    (void)shell.set_window_position(main_window_label, { place->left, place->top });
    log(fmt::format("[main-pos] shown again at its place ({},{})", place->left, place->top));
}

void MainWindow::restore_on_main(Recording recording)
{
    if (!exists())
        return;
    auto& shell = *m_in.shell;
    put_back_in_place();
    // A window withheld by a recording is still the one the user asked
    // for: it counts as shown and comes back when the recording ends.
    m_shown = true;
    m_in_tray = false;
    bool shown = show_via_gate([&] {
        (void)shell.show_window(main_window_label);
        (void)shell.focus_window(main_window_label);
        // The toolkit's present is a request the window manager may
        // refuse for a program the user is not in; a pager's activation
        // is obeyed.
        if (auto id = native(); id && m_in.window_manager)
            m_in.window_manager->activate(*id);
    }, recording);
    if (!shown)
        return;
    record_place();
    spawn_position_check("restore_main_window");
}

void MainWindow::show_without_focus()
{
    if (!m_in.shell)
        return;
    m_in.shell->run_on_main([this] {
        if (!exists())
            return;
        m_shown = true;
        m_in_tray = false;
        put_back_in_place();
        show_via_gate([this] { (void)m_in.shell->show_window_without_focus(main_window_label); });
        log("[autostart] non-quiet: window shown (no foreground)");
    });
}

void MainWindow::hide_to_tray()
{
    if (!m_in.shell)
        return;
    m_in.shell->run_on_main([this] {
        if (!exists())
            return;
        m_shown = false;
        m_hidden_for_capture = false;
        m_in_tray = true;
        native_hide();
    });
}

void MainWindow::minimize()
{
    if (!m_in.shell)
        return;
    m_in.shell->run_on_main([this] {
        if (!exists())
            return;
        // A minimised window without a taskbar entry could not be found again.
        if (auto id = native(); id && m_in.window_manager)
            m_in.window_manager->set_taskbar_entry(*id, true);
        (void)m_in.shell->minimize_window(main_window_label);
    });
}

NoTrayNotice no_tray_notice(bool english)
{
    if (english)
        return { "Orvane is still running",
            "This desktop has no tray to keep Orvane in, so ✕ minimised the window. To quit with ✕, turn off "
            "\"Close button sends it to the tray\" in the settings." };
    return { "Orvane は実行中です",
        "このデスクトップにはトレイがないため、×でウィンドウを最小化しました。×で終了するには、設定の「×ボタンでトレイに格納（常駐）」をオフにしてください。" };
}

void MainWindow::minimize_for_missing_tray()
{
    // Hidden with no tray to show it from, the window could not be found
    // again while the program runs on.
    log("[main] close requested but the desktop shows no tray icon: minimised instead of hidden");
    minimize();
    if (!m_no_tray_said.exchange(true) && m_in.say_no_tray)
        m_in.say_no_tray();
}

bool MainWindow::hide_for_capture_on_main(bool only_when_shown)
{
    m_capture_under_way = true;
    bool found = exists();
    if (found) {
        auto rect = read_rect();
        if (rect && rect->minimized)
            return false;
    }
    bool was_shown = m_shown.load();
    if (only_when_shown && !was_shown)
        return false;
    if (found) {
        if (was_shown && !m_hidden_for_capture.load()) {
            Placement placement {
                .maximized = m_in.shell->is_window_maximized(main_window_label).value_or(false),
                .had_focus = m_in.shell->is_window_focused(main_window_label).value_or(false),
            };
            std::lock_guard lock(m_placement_mutex);
            m_saved_placement = placement;
        }
        native_hide();
    }
    if (was_shown)
        m_hidden_for_capture = true;
    return was_shown;
}

bool MainWindow::hide_for_capture()
{
    if (!m_in.shell)
        return false;
    return m_in.shell->call_on_main([this] { return hide_for_capture_on_main(false); }).value_or(false);
}

bool MainWindow::hide_for_capture_when_shown()
{
    if (!m_in.shell)
        return false;
    return m_in.shell->call_on_main([this] { return hide_for_capture_on_main(true); }).value_or(false);
}

bool MainWindow::restore_after_capture()
{
    m_capture_under_way = false;
    if (!m_hidden_for_capture.exchange(false) || !m_in.shell)
        return false;
    std::optional<Placement> placement;
    {
        std::lock_guard lock(m_placement_mutex);
        placement = m_saved_placement;
    }
    bool activate = placement && placement->had_focus;
    m_in.shell->run_on_main([this, placement, activate] {
        if (!exists())
            return;
        auto& shell = *m_in.shell;
        m_shown = true;
        put_back_in_place();
        show_via_gate([&] {
            if (activate) {
                (void)shell.show_window(main_window_label);
                (void)shell.focus_window(main_window_label);
                if (auto id = native(); id && m_in.window_manager)
                    m_in.window_manager->activate(*id);
            } else {
                (void)shell.show_window_without_focus(main_window_label);
            }
            if (placement && placement->maximized)
                (void)shell.set_window_maximized(main_window_label, true);
        });
    });
    return activate;
}

shell::WindowEventResponse MainWindow::on_event(shell::WindowEventKind kind)
{
    using Kind = shell::WindowEventKind;
    switch (kind) {
    case Kind::resized:
        record_place();
        break;
    case Kind::moved: {
        auto rect = read_rect();
        if (rect && !rect->minimized && main_window_lost(rect->edges, false))
            spawn_position_check("moved");
        else
            record_place();
        break;
    }
    case Kind::close_requested: {
        bool to_tray = m_in.close_to_tray ? m_in.close_to_tray() : true;
        if (!to_tray) {
            if (m_in.shell)
                m_in.shell->request_exit(0);
            // The exit takes the window with it; destroying it here would end
            // the loop before the exit steps ran.
            return shell::WindowEventResponse::prevent_default;
        }
        // The close event returns first; the hide follows on its own.
        auto sleep = m_jobs.sleeper();
        m_jobs.start_unnamed([this, sleep] {
            if (!sleep(k_close_hide_delay))
                return;
            if (m_in.tray_shown && !m_in.tray_shown()) {
                minimize_for_missing_tray();
                return;
            }
            log("[main] hide to tray: close requested (Alt+F4 / taskbar)");
            hide_to_tray();
        });
        return shell::WindowEventResponse::prevent_default;
    }
    case Kind::focused:
        if (m_in.shell)
            commands::emit(*m_in.shell, commands::event::main_shown);
        record_place();
        spawn_position_check("focused");
        break;
    default:
        break;
    }
    return shell::WindowEventResponse::none;
}

PlacementScreen MainWindow::placement_screen() const
{
    PlacementScreen screen;
    if (!m_in.screens)
        return screen;
    auto monitors = m_in.screens->monitors();
    if (!monitors)
        return screen;
    auto work = m_in.window_manager ? m_in.window_manager->work_area() : std::nullopt;
    for (const auto& monitor : *monitors)
        if (auto area = clip(monitor.rect, work))
            screen.work_areas.push_back(*area);
    auto pointer = m_in.desktop ? m_in.desktop->pointer_position() : std::nullopt;
    if (pointer && !screen.work_areas.empty()) {
        // The nearest monitor's work area; the monitor under the pointer is at distance 0.
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i < monitors->size(); ++i) {
            auto d = distance_squared((*monitors)[i].rect, *pointer);
            if (d < best) {
                best = d;
                screen.cursor_work_area = screen.work_areas[i];
            }
        }
    }
    return screen;
}

void MainWindow::place_at_startup()
{
    auto path = m_in.geom_path ? m_in.geom_path() : std::nullopt;
    std::optional<MainGeom> saved = path ? read_main_geom_file(*path) : std::nullopt;
    auto placement = startup_placement(saved, placement_screen());
    if (!placement) {
        log("[main-pos] startup: nothing saved -> OS default");
        return;
    }
    if (!exists())
        return;
    const auto& r = placement->rect;
    auto& shell = *m_in.shell;
    (void)shell.set_window_position(main_window_label, { r.x, r.y });
    (void)shell.set_window_size(main_window_label, { int(r.width), int(r.height) });
    m_last_good.store(platform::edges_of(r));
    log(fmt::format("[main-pos] startup: saved={} -> placed ({},{}) {}x{} ({})", geom_debug(saved), r.x, r.y, r.width,
        r.height, placement->reason));
}

void MainWindow::record_place()
{
    auto rect = read_rect();
    if (!rect || rect->minimized || !main_rect_recordable(rect->edges))
        return;
    m_last_good.store(rect->edges);
    // A maximised window is never saved: the file keeps its restored place.
    if (!m_in.shell->is_window_maximized(main_window_label).value_or(false))
        m_saver.request(rect->edges);
}

void MainWindow::spawn_position_check(std::string_view via)
{
    auto sleep = m_jobs.sleeper();
    m_jobs.start_unnamed([this, sleep, via = std::string(via)] {
        if (!sleep(k_position_check_delay))
            return;
        position_check(via);
    });
}

void MainWindow::spawn_startup_record()
{
    auto sleep = m_jobs.sleeper();
    m_jobs.start_unnamed([this, sleep] {
        if (!sleep(k_startup_record_delay) || !m_in.shell)
            return;
        m_in.shell->run_on_main([this] { record_place(); });
    });
}

void MainWindow::position_check(std::string_view via)
{
    if (!m_in.shell)
        return;
    auto rect = m_in.shell->call_on_main([this] { return read_rect(); }).value_or(std::nullopt);
    if (!rect || !main_window_lost(rect->edges, rect->minimized))
        return;
    auto screen = placement_screen();
    auto target = lost_window_target(m_last_good.load(), screen.cursor_work_area);
    const auto& t = target.rect;
    const auto& e = rect->edges;
    log(fmt::format("[main-pos] LOST via={} rect=({},{},{},{}) iconic=false -> re-place to ({},{}) {}x{} ({})", via,
        e.left, e.top, e.right, e.bottom, t.x, t.y, t.width, t.height, target.reason));
    m_in.shell->run_on_main([this, t] {
        if (!exists())
            return;
        (void)m_in.shell->set_window_position(main_window_label, { t.x, t.y });
        (void)m_in.shell->set_window_size(main_window_label, { int(t.width), int(t.height) });
    });
}

}
