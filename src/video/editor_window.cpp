#include "video/editor_window.h"

#include "base/atomic_file.h"
#include "base/threads.h"

#include <fmt/format.h>

#include <thread>

namespace orvane::video {

namespace {

    using Clock = std::chrono::steady_clock;

    long long elapsed_ms(Clock::time_point since)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    }

    bool after_record(std::string_view mode) { return mode == after_record_mode; }

}

struct EditorWindow::Guards {
    base::TaskGroup group;
};

EditorWindow::EditorWindow(EditorServices services)
    : m_services(std::move(services))
    , m_guards(std::make_unique<Guards>())
{
}

EditorWindow::~EditorWindow()
{
    m_guards->group.stop();
    (void)m_guards->group.wait_idle(std::chrono::milliseconds(3000));
}

void EditorWindow::log(std::string_view line) const
{
    if (m_services.log)
        m_services.log(line);
}

std::optional<EditorTarget> EditorWindow::target() const
{
    std::lock_guard lock(m_mutex);
    return m_target;
}

std::optional<EditorGeom> EditorWindow::intended() const
{
    std::lock_guard lock(m_mutex);
    return m_intended;
}

void EditorWindow::set_intended(const EditorGeom& geom)
{
    std::lock_guard lock(m_mutex);
    m_intended = geom;
}

std::optional<EditorGeom> EditorWindow::load_saved_geom()
{
    auto file = m_services.geom_file ? m_services.geom_file() : std::nullopt;
    if (!file)
        return std::nullopt;
    auto text = base::read_text_file(*file);
    if (!text)
        return std::nullopt;
    auto geom = parse_saved_geom(*text);
    if (!geom)
        return std::nullopt;
    if (matches_main_window(*geom, m_services.desk->main_geom())) {
        log(fmt::format("[video-editor] saved geom {} matches the main window -> ignored (zone signature)", geom_text(geom)));
        return std::nullopt;
    }
    return geom;
}

std::optional<EditorMonitor> EditorWindow::monitor_of(const EditorGeom& geom)
{
    return monitor_at(m_services.desk->monitors(), geom.x + geom.w / 2, geom.y + geom.h / 2);
}

std::optional<EditorGeom> EditorWindow::choose_center_after_record(const EditorGeom& chosen)
{
    auto monitors = m_services.desk->monitors();
    std::optional<EditorMonitor> monitor;
    if (auto center = m_services.last_recording_center ? m_services.last_recording_center() : std::nullopt) {
        for (const auto& m : monitors)
            if (center->first >= m.rect.x && center->first < m.rect.x + m.rect.w && center->second >= m.rect.y
                && center->second < m.rect.y + m.rect.h)
                monitor = m;
    }
    if (!monitor)
        if (auto main = m_services.desk->main_geom())
            monitor = monitor_at(monitors, main->x + main->w / 2, main->y + main->h / 2);
    if (!monitor)
        monitor = monitor_at(monitors, 0, 0);
    if (!monitor)
        return std::nullopt;
    return center_after_record(monitor->work, chosen.w, chosen.h);
}

std::optional<EditorGeom> EditorWindow::prefit(const EditorGeom& geom, const std::string& path, const std::string& mode)
{
    auto started = Clock::now();
    if (!m_services.probe)
        return std::nullopt;
    auto probed = m_services.probe(fs::path(path));
    if (!probed) {
        log(fmt::format("[video-editor] pre-fit skipped: probe ERR {}", probed.error()));
        return std::nullopt;
    }
    if (probed->width == 0 || probed->height == 0) {
        log("[video-editor] pre-fit skipped: no video size");
        return std::nullopt;
    }
    auto monitor = monitor_of(geom);
    if (!monitor) {
        log("[video-editor] pre-fit skipped: no monitor");
        return std::nullopt;
    }
    Chrome chrome = default_chrome(after_record(mode));
    {
        std::lock_guard lock(m_mutex);
        if (auto& remembered = m_chrome[after_record(mode) ? 0 : 1])
            chrome = *remembered;
    }
    auto size = video_fit_size(monitor->work.w, monitor->work.h, monitor->scale, probed->width, probed->height, chrome);
    auto fitted = place_fitted(geom, size, monitor->work);
    log(fmt::format("[video-editor] pre-fit {} {}x{} chrome={:.0f}x{:.0f} {} -> {} (probe {}ms{})", path, probed->width,
        probed->height, chrome.w, chrome.h, geom_text(geom), geom_text(fitted), elapsed_ms(started),
        probed->cached ? " cached" : ""));
    return fitted;
}

std::optional<std::string> EditorWindow::refuse_saved_later(bool saved_later)
{
    if (!saved_later)
        return std::nullopt;
    bool busy = (m_services.recording_active && m_services.recording_active())
        || (m_services.desk->exists() && m_services.desk->visible());
    if (busy)
        return std::string(saved_later_refusal);
    return std::nullopt;
}

std::expected<void, std::string> EditorWindow::open(const std::string& path, const std::string& mode, bool saved_later)
{
    std::lock_guard open_lock(m_open_mutex);
    auto& desk = *m_services.desk;
    const bool english = m_services.english && m_services.english();
    const std::string title = editor_title(path, english);
    const bool reuse = desk.exists();

    std::optional<EditorGeom> current;
    std::optional<EditorGeom> geom;
    std::string placement = "fallback";
    if (reuse) {
        current = desk.geom();
        if (current && !matches_main_window(*current, desk.main_geom()))
            geom = current;
    }
    if (!geom) {
        if ((geom = load_saved_geom()))
            placement = "saved";
        else if (auto main = desk.main_geom()) {
            if (auto monitor = monitor_at(desk.monitors(), main->x + main->w / 2, main->y + main->h / 2)) {
                geom = default_editor_geom(monitor->work);
                placement = "default";
            }
        }
    }
    if (after_record(mode) && geom) {
        if (auto centred = choose_center_after_record(*geom)) {
            geom = centred;
            placement = "centered";
        }
    }
    if (geom)
        if (auto fitted = prefit(*geom, path, mode))
            geom = fitted;
    if (auto refusal = refuse_saved_later(saved_later))
        return std::unexpected(*refusal);
    {
        std::lock_guard lock(m_mutex);
        m_target = EditorTarget { path, mode };
    }
    if (m_services.admit_preview)
        m_services.admit_preview(fs::path(path));
    const std::uint32_t background = editor_background_rgba(m_services.theme ? m_services.theme() : "auto", false);

    if (!reuse) {
        auto started = Clock::now();
        if (auto made = desk.create({ title, geom, background }); !made) {
            log(fmt::format("[video-editor] build FAILED: {}", made.error()));
            return std::unexpected(made.error());
        }
        log(fmt::format("[video-editor] window created mode={} geom={} intended={} actual={} in {}ms", mode, placement,
            geom_text(geom), geom_text(desk.geom()), elapsed_ms(started)));
        show_after_settling("create", geom);
        start_guard(geom, "create");
        return {};
    }
    if (current && geom && geom_differs(*current, *geom, 2)) {
        log(fmt::format("[video-editor] hidden geom {} -> pre-place to {} (mode={})", geom_text(current), geom_text(geom), mode));
        desk.place(*geom);
    }
    log(fmt::format("[video-editor] reuse window mode={} intended={}", mode, geom_text(geom)));
    desk.set_title(title);
    desk.set_background(background);
    if (m_services.emit_open)
        m_services.emit_open({ path, mode });
    show_after_settling("reuse", geom);
    start_guard(geom, "reuse");
    return {};
}

void EditorWindow::show_after_settling(std::string_view label, const std::optional<EditorGeom>& geom)
{
    auto started = Clock::now();
    if (geom)
        set_intended(*geom);
    // The window was placed before it maps, so it appears where it is meant
    // to; the settle step puts it back if the window manager moved it anyway.
    m_services.desk->show();
    int moved = settle();
    log(fmt::format("[video-editor] shown after settling ({}) in {}ms, moved back {} time(s)", label, elapsed_ms(started), moved));
}

int EditorWindow::settle()
{
    int moved = 0;
    for (int pass = 0; pass < 6; ++pass) {
        std::this_thread::sleep_for(m_services.settle_pass);
        auto meant = intended();
        auto now = m_services.desk->geom();
        if (!meant || !now)
            break;
        if (!geom_differs(*now, *meant, 8))
            continue;
        log(fmt::format("[video-editor] moved while cloaked {} -> back to {}", geom_text(now), geom_text(meant)));
        m_services.desk->place(*meant);
        ++moved;
    }
    return moved;
}

void EditorWindow::start_guard(const std::optional<EditorGeom>& geom, std::string_view label)
{
    if (!geom)
        return;
    set_intended(*geom);
    m_guards->group.start_unnamed([this, label = std::string(label)] { guard(label); });
}

void EditorWindow::guard(std::string label)
{
    auto sleeper = m_guards->group.sleeper();
    int n = 0;
    for (auto wait : m_services.guard_waits) {
        ++n;
        if (!sleeper(wait))
            return;
        auto& desk = *m_services.desk;
        if (!desk.visible())
            continue;
        auto meant = intended();
        if (!meant)
            continue;
        auto now = desk.geom();
        if (!now)
            continue;
        if (!geom_differs(*now, *meant, 8)) {
            if (n == 1)
                log(fmt::format("[video-editor] geom ok after {}: {}", label, geom_text(now)));
            continue;
        }
        auto again = intended();
        if (!again || geom_differs(*again, *meant, 0.5)) {
            log(fmt::format("[video-editor] intended changed during guard #{} after {} -> {} (no re-assert)", n, label,
                geom_text(again)));
            continue;
        }
        log(fmt::format("[video-editor] geom displaced after {} (external window manager?) actual={} intended={} -> re-assert #{}",
            label, geom_text(now), geom_text(meant), n));
        desk.place(*meant);
    }
}

void EditorWindow::hide(std::string_view reason)
{
    auto& desk = *m_services.desk;
    if (!desk.exists())
        return;
    auto file = m_services.geom_file ? m_services.geom_file() : std::nullopt;
    if (auto geom = desk.geom(); file && geom) {
        // Written through a temporary sibling: a crash mid-write would
        // otherwise leave a file no open can read.
        if (!matches_main_window(*geom, desk.main_geom()))
            (void)base::write_file_replacing(*file, saved_geom_text(*geom));
        else
            log(fmt::format("[video-editor] geom {} matches the main window -> not saved", geom_text(geom)));
    }
    if (m_services.emit_hidden)
        m_services.emit_hidden();
    desk.hide();
    log(fmt::format("[video-editor] {} -> hide (Ok(()))", reason));
}

std::optional<std::pair<EditorGeom, EditorMonitor>> EditorWindow::window_on_monitor()
{
    auto& desk = *m_services.desk;
    if (!desk.exists())
        return std::nullopt;
    auto current = desk.geom();
    if (!current)
        return std::nullopt;
    auto monitor = monitor_of(*current);
    if (!monitor)
        return std::nullopt;
    return std::pair { *current, *monitor };
}

void EditorWindow::fit_video(double video_w, double video_h, double chrome_w, double chrome_h)
{
    auto found = window_on_monitor();
    if (!found)
        return;
    const auto& [current, monitor] = *found;
    {
        std::lock_guard lock(m_mutex);
        if (m_target)
            m_chrome[after_record(m_target->mode) ? 0 : 1] = Chrome { std::max(chrome_w, 0.0), std::max(chrome_h, 0.0) };
    }
    auto size = video_fit_size(monitor.work.w, monitor.work.h, monitor.scale, video_w, video_h, { chrome_w, chrome_h });
    auto fitted = place_fitted(current, size, monitor.work);
    set_intended(fitted);
    const bool changed = geom_differs(current, fitted, 2);
    log(fmt::format("[video-editor] fit video {:.0f}x{:.0f} chrome={:.0f}x{:.0f} -> {}{} (work area {:.0f}x{:.0f})", video_w,
        video_h, chrome_w, chrome_h, geom_text(fitted), changed ? "" : " (already)", monitor.work.w, monitor.work.h));
    if (changed)
        m_services.desk->place(fitted);
}

void EditorWindow::fit_height(double extra)
{
    auto found = window_on_monitor();
    if (!found)
        return;
    const auto& [current, monitor] = *found;
    auto taller = video::fit_height(current, extra, monitor.work);
    log(fmt::format("[video-editor] fit height +{:.0f} -> {} (work area h={:.0f})", extra, geom_text(taller), monitor.work.h));
    set_intended(taller);
    m_services.desk->place(taller);
}

std::expected<void, std::string> EditorWindow::start_resize(std::string_view edge)
{
    auto which = resize_edge(edge);
    if (which == ResizeEdge::none)
        return std::unexpected(fmt::format("unknown edge: {}", edge));
    auto& desk = *m_services.desk;
    if (!desk.exists() || desk.maximized())
        return {};
    return desk.start_resize(which);
}

}
