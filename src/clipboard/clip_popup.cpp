#include "clipboard/clip_popup.h"

#include "clipboard/clip_nav.h"
#include "clipboard/paste_chord.h"
#include "clipboard/round_region.h"
#include "shell/shell.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

namespace orvane::clipboard {

using namespace std::chrono_literals;

namespace {

    constexpr std::int32_t pointer_gap = 12;

    shell::WindowDefinition popup_definition(std::int32_t width, std::int32_t height)
    {
        shell::WindowDefinition d;
        d.label = std::string(popup_label);
        d.url = "clip-popup.html";
        d.title = "Clipboard";
        d.size = { width, height };
        d.resizable = false;
        d.maximizable = false;
        d.minimizable = false;
        d.decorations = false;
        d.always_on_top = true;
        d.skip_taskbar = true;
        d.visible = false;
        d.drag_drop = false;
        return d;
    }

}

PopupPlacement popup_layout(platform::DesktopPoint pointer, const std::optional<platform::ScreenRect>& work_area,
    std::int32_t panel_logical, std::int32_t height_logical, double scale)
{
    PopupPlacement p;
    p.scale = scale;
    p.width = round_saturated((panel_logical + tooltip_strip) * scale);
    p.height = round_saturated(height_logical * scale);
    p.panel_width = round_saturated(panel_logical * scale);
    const std::int32_t margin = round_saturated(8 * scale);
    if (!work_area) {
        p.x = pointer.x;
        p.y = pointer.y;
        return p;
    }
    const std::int64_t left = work_area->x, top = work_area->y;
    const std::int64_t right = left + work_area->width, bottom = top + work_area->height;
    const std::int64_t m = margin, W = p.width, H = p.height, P = p.panel_width;
    // The lower bounds win where the area is too small for the window.
    const std::int64_t panel_x = std::max(left + m, std::min<std::int64_t>(pointer.x, right - P - m));
    const std::int64_t y = std::max(top + m, std::min<std::int64_t>(pointer.y, bottom - H - m));
    std::int64_t x = 0;
    if (panel_x + W > right - m && panel_x + P - W >= left + m) {
        p.placed_left = true;
        x = std::min(panel_x + P - W, right - m - W);
    } else {
        x = std::max(left + m, std::min(panel_x, right - m - W));
    }
    p.x = std::int32_t(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX));
    p.y = std::int32_t(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX));
    return p;
}

bool popup_lost_front(platform::DesktopWindows& desktop, std::uint64_t popup,
    const std::function<bool(std::chrono::milliseconds)>& sleep, const std::function<void(std::string_view)>& log)
{
    std::uint64_t front = desktop.active_window();
    if (!front && sleep && sleep(100ms))
        front = desktop.active_window();
    const bool self = popup != 0 && front == popup;
    if (log) {
        auto names = front ? desktop.window_class(front) : platform::WindowClass {};
        log(fmt::format("[clip-popup] blur front={} fg={}{}", self ? "self" : front ? "other" : "none",
            names.instance.empty() ? "-" : names.instance, self ? " -> keep open" : ""));
    }
    return !self;
}

ClipPopup::ClipPopup(ClipPopupServices services)
    : m_services(std::move(services))
{
}

ClipPopup::~ClipPopup() { join(); }

void ClipPopup::join()
{
    if (m_paster && m_paster->joinable())
        m_paster->join();
    m_paster.reset();
}

bool ClipPopup::made_window()
{
    if (m_made)
        return true;
    const auto look = m_services.geometry ? m_services.geometry() : PopupGeometry {};
    if (auto made = m_services.shell->create_window(popup_definition(look.panel_width + tooltip_strip, look.height));
        !made) {
        if (m_services.log)
            m_services.log(fmt::format("[clip-popup] window not made: {}", made.error()));
        return false;
    }
    m_made = true;
    return true;
}

bool ClipPopup::ours(std::uint64_t window)
{
    if (!window || !m_services.desktop)
        return false;
    const std::uint32_t pid = m_services.desktop->window_pid(window);
    return pid != 0 && pid == std::uint32_t(::getpid());
}

void ClipPopup::emit(std::string_view event, std::string payload)
{
    if (m_services.emit)
        m_services.emit(event, std::move(payload));
}

std::expected<void, std::string> ClipPopup::open(std::string_view tab)
{
    if (!m_services.shell)
        return std::unexpected(std::string("no desktop shell"));
    OpeningClaim claim(m_state);
    std::uint64_t front = m_services.desktop ? m_services.desktop->active_window() : 0;
    // Our own windows (the popup itself on a second opening) are no window
    // to give the front back to.
    m_prior = front && !ours(front) ? front : 0;
    const bool no_activate = m_services.no_activate_wanted && m_services.no_activate_wanted();
    m_state.no_activate = no_activate;
    m_state.last_activity_ms = now();
    if (m_services.log)
        m_services.log(fmt::format("[clip-popup] open mode={}", no_activate ? "no-activate" : "focus"));
    if (!made_window())
        return std::unexpected(std::string("the clip popup window could not be made"));
    emit("clip-popup-noact", no_activate ? "true" : "false");
    emit("clip-popup-open", tab == "templates" ? "\"templates\"" : "\"history\"");

    const auto look = m_services.geometry ? m_services.geometry() : PopupGeometry {};
    double scale = m_services.shell->window_scale_factor(popup_label).value_or(1);
    scale = scale > 0 ? scale : 1;
    auto pointer = m_services.desktop ? m_services.desktop->pointer_position() : std::nullopt;
    auto area = m_services.manager ? m_services.manager->work_area() : std::nullopt;
    auto placement = popup_layout(pointer.value_or(platform::DesktopPoint { area ? area->x : 0, area ? area->y : 0 }),
        area, look.panel_width, look.height, scale);
    placement.no_activate = no_activate;
    placement.state = &m_state;
    emit("clip-popup-layout", placement.placed_left ? "\"left\"" : "\"right\"");
    emit("clip-popup-geom",
        fmt::format(R"({{"panelW":{},"radius":{},"tooltip":{}}})", look.panel_width, look.radius, look.tooltip));
    if (m_services.show)
        m_services.show(placement);
    else
        (void)m_services.shell->show_window(popup_label);
    m_state.shown = true;
    claim.release();
    if (m_services.esc_refresh)
        m_services.esc_refresh();
    if (m_services.key_watch)
        m_services.key_watch();
    if (m_services.clear_pinned)
        m_services.clear_pinned();
    m_state.user_moved = false;
    m_state.shown_at_ms = now();
    auto shown = m_services.shell->native_window(popup_label);
    m_window = shown ? *shown : 0;
    if (m_services.spawn) {
        if (shown && !no_activate)
            m_services.spawn([this, popup = *shown] { hold_front(popup); });
        if (!m_outside_watch.exchange(true))
            m_services.spawn([this] {
                outside_watch();
                m_outside_watch = false;
            });
    }
    return {};
}

bool ClipPopup::take_focus(std::string_view reason)
{
    if (!m_state.no_activate.exchange(false))
        return false;
    if (m_services.key_watch)
        m_services.key_watch();
    emit("clip-popup-noact", "false");
    if (auto id = m_window.load(); id && m_services.manager) {
        (void)m_services.shell->focus_window(popup_label);
        m_services.manager->activate(id);
    }
    if (m_services.log)
        m_services.log(fmt::format("[clip-popup] no-activate -> took focus ({})", reason));
    return true;
}

namespace {

    // Pressed now and up at the previous look; before the first look every
    // button counts as held, so one held at the start is no press.
    std::uint8_t new_presses(std::uint8_t now, std::uint8_t& before)
    {
        const std::uint8_t pressed = std::uint8_t(now & ~before);
        before = now;
        return pressed;
    }

}

namespace {
    std::optional<platform::ScreenRect> tip_box(const std::optional<ClipPopupTip>& tip)
    {
        return tip ? std::optional(tip->box) : std::nullopt;
    }
}

bool press_inside_popup(const platform::ScreenRect& window, platform::DesktopPoint pointer,
    const ClipPopupRoundRegion& panel, const std::optional<platform::ScreenRect>& tip, double scale)
{
    const std::int64_t dx = std::int64_t(pointer.x) - window.x, dy = std::int64_t(pointer.y) - window.y;
    if (!panel.valid)
        return dx >= 0 && dy >= 0 && dx < std::int64_t(window.width) && dy < std::int64_t(window.height);
    if (dx >= panel.left && dx < panel.right && dy >= panel.top && dy < panel.bottom)
        return true;
    if (!tip)
        return false;
    const double k = scale > 0 ? scale : 1, lx = dx / k, ly = dy / k;
    return lx >= tip->x && lx < tip->x + double(tip->width) && ly >= tip->y && ly < tip->y + double(tip->height);
}

void ClipPopup::outside_watch()
{
    auto* desktop = m_services.desktop;
    if (!desktop)
        return;
    std::uint8_t before = 0xff;
    auto pinned = [this] { return m_services.pinned && m_services.pinned(); };
    auto closed_by = [this](std::string_view reason) {
        if (m_services.log)
            m_services.log(fmt::format("[clip-popup] no-activate popup closed by the watcher ({})", reason));
        close("hide");
    };
    while (pause(30ms) && m_state.shown.load()) {
        if (m_state.no_activate.load() && !pinned()) {
            const std::uint64_t t = now(), last = m_state.last_activity_ms.load();
            if (t > last && t - last > nav_idle_limit_ms)
                return closed_by("idle");
            const std::uint64_t front = desktop->active_window(), prior = m_prior.load();
            if (front && prior && front != prior && front != m_window.load() && !ours(front))
                return closed_by("foreground-changed");
        }
        if (!new_presses(desktop->pointer_buttons(), before))
            continue;
        if (now() < m_state.shown_at_ms.load() + 350)
            continue;
        const std::uint64_t popup = m_window.load();
        auto pointer = desktop->pointer_position();
        auto rect = popup && m_services.manager ? m_services.manager->outer_rect(popup) : std::nullopt;
        if (!popup)
            return;
        if (!pointer || !rect)
            continue;
        if (press_inside_popup(*rect, *pointer, m_state.round_region(), tip_box(m_state.tip()), m_state.scale())) {
            m_state.last_activity_ms = now();
            continue;
        }
        if (pinned())
            continue;
        if (m_services.log)
            m_services.log("[clip-popup] close reason=outside-click-watch");
        close("hide");
        return;
    }
}

void ClipPopup::note_user_move(std::function<void()> reshape)
{
    m_state.user_moved = true;
    m_state.drift_generation.fetch_add(1);
    if (m_move_watch.exchange(true) || !m_services.spawn || !m_services.desktop)
        return;
    m_services.spawn([this, reshape = std::move(reshape)] {
        // The drag ends with the left button's release.
        while (m_state.shown.load() && (m_services.desktop->pointer_buttons() & 1) && pause(30ms)) {
        }
        m_move_watch = false;
        if (m_state.shown.load() && reshape)
            reshape();
    });
}

void ClipPopup::hold_front(std::uint64_t popup)
{
    auto* desktop = m_services.desktop;
    auto* manager = m_services.manager;
    if (!desktop || !manager || !m_services.sleep)
        return;
    // The window manager drops an activation that comes before it has taken
    // the window on after its map; the popup asks again until it is in front.
    for (int round = 0; round < 50 && m_state.shown.load(); ++round) {
        if (desktop->active_window() == popup)
            return;
        manager->activate(popup);
        if (!m_services.sleep(30ms))
            return;
    }
    if (m_state.shown.load() && m_services.log)
        m_services.log("[clip-popup] foreground refused (open)");
}

void ClipPopup::prewarm()
{
    auto* shell = m_services.shell;
    if (!shell)
        return;
    // Made hidden, where its page loads as well, and never shown for the
    // warm-up: the toolkit's first draw of a page still loading waits for
    // the pages' process, up to half a second on the main thread, and every
    // window, key and capture of the program waits with it. Loaded, the
    // page paints its first frame at the first opening in milliseconds.
    auto made = shell->call_on_main([this] { return made_window(); });
    if (!made || !*made)
        return;
    // The wait for the page runs among the popup's own jobs, which end before
    // the popup goes: a program told to quit during it must not leave a
    // thread behind that still reads the popup.
    auto wait = [this] {
        for (int round = 0; round < 266 && !(m_services.page_ready && m_services.page_ready()); ++round)
            if (m_services.sleep && !m_services.sleep(15ms))
                return;
        if (m_services.log)
            m_services.log("[startup] clip popup pre-warmed");
    };
    if (m_services.spawn)
        m_services.spawn(wait);
    else
        wait();
}

bool ClipPopup::lost_front()
{
    if (!m_services.desktop)
        return true;
    return popup_lost_front(*m_services.desktop, m_window.load(), m_services.sleep, m_services.log);
}

bool ClipPopup::in_front()
{
    const std::uint64_t window = m_window.load();
    return window != 0 && m_state.shown.load() && m_services.desktop && m_services.desktop->active_window() == window;
}

void ClipPopup::restore_previous_foreground(std::string_view reason)
{
    const std::uint64_t prior = m_prior.load();
    auto* desktop = m_services.desktop;
    if (!prior || !desktop || !m_services.manager || !desktop->frame_bounds(prior))
        return;
    // The user already went to another application: the front stays there.
    if (const std::uint64_t front = desktop->active_window(); front && !ours(front))
        return;
    if (m_services.log)
        m_services.log(
            fmt::format("[clip-popup] closed ({}) -> hand the foreground back to the app it opened over", reason));
    m_services.manager->activate(prior);
}

void ClipPopup::close(std::string_view reason)
{
    const bool was_open = m_state.shown.exchange(false);
    if (m_services.esc_refresh)
        m_services.esc_refresh();
    m_state.no_activate = false;
    if (m_services.key_watch)
        m_services.key_watch();
    if (m_services.clear_pinned)
        m_services.clear_pinned();
    m_state.set_tip(std::nullopt);
    if (!was_open)
        return;
    emit("clip-popup-closed", "null");
    if (auto* shell = m_services.shell; shell && !shell->hide_window(popup_label))
        shell->run_on_main([shell] { (void)shell->hide_window(popup_label); });
    if (!reason.empty())
        restore_previous_foreground(reason);
}

void ClipPopup::finish_pick(bool paste, bool keep_open, bool refocus)
{
    const bool was_no_activate = m_state.no_activate.load();
    if (was_no_activate)
        m_state.last_activity_ms = now();
    if (keep_open && !paste)
        return;
    if (!keep_open)
        close(paste ? "" : "copy-only");
    const std::uint64_t target = m_prior.load();
    auto* desktop = m_services.desktop;
    auto* manager = m_services.manager;
    auto* keys = m_services.keys;
    if (!paste || !target || !desktop || !manager || !keys)
        return;
    const std::uint64_t popup = keep_open && refocus && !was_no_activate ? m_window.load() : 0;
    PasteSeams seams {
        .active_window = [desktop] { return desktop->active_window(); },
        // The user's window kept the front all along: it is not moved now.
        .activate = [manager, was_no_activate](std::uint64_t window) {
            if (!was_no_activate)
                manager->activate(window);
        },
        .send_chord = [keys, mirror = m_services.mirror_to_primary](std::uint64_t window) {
            const auto chord = paste_chord_for(keys->window_class(window));
            // xterm and the rxvt family paste the primary selection with it.
            if (chord == platform::PasteChord::shift_insert && mirror)
                mirror();
            (void)keys->send_paste(chord);
        },
        .sleep = [](std::chrono::milliseconds pause) {
            std::this_thread::sleep_for(pause);
            return true;
        },
        .log = m_services.log,
    };
    join();
    m_paster = std::make_unique<std::thread>([seams = std::move(seams), target, popup, was_no_activate] {
        if (was_no_activate)
            (void)paste_in_place(seams, target);
        else
            (void)paste_into_window(seams, target, popup);
    });
}

bool paste_in_place(const PasteSeams& seams, std::uint64_t target)
{
    auto pause = [&](std::chrono::milliseconds span) { return !seams.sleep || seams.sleep(span); };
    auto log = [&](std::string_view line) {
        if (seams.log)
            seams.log(line);
    };
    if (!pause(35ms))
        return false;
    if (seams.active_window() != target) {
        log("[clip-popup] no-activate paste -> the foreground changed, copy only");
        return false;
    }
    if (!pause(15ms))
        return false;
    if (seams.active_window() != target) {
        log("[clip-popup] no-activate paste -> the foreground changed while waiting, copy only");
        return false;
    }
    seams.send_chord(target);
    log("[clip-popup] no-activate paste -> Ctrl+V sent without moving the foreground");
    return true;
}

bool paste_into_window(const PasteSeams& seams, std::uint64_t target, std::uint64_t refocus_popup)
{
    auto pause = [&](std::chrono::milliseconds span) { return !seams.sleep || seams.sleep(span); };
    auto log = [&](std::string_view line) {
        if (seams.log)
            seams.log(line);
    };
    auto bring_back = [&] {
        if (refocus_popup && pause(30ms))
            seams.activate(refocus_popup);
    };
    if (!pause(35ms))
        return false;
    // The window manager may take a moment to hand the focus over; the chord
    // goes only to the window it was meant for.
    seams.activate(target);
    for (int round = 0; round < 30; ++round) {
        if (!pause(20ms))
            return false;
        if (seams.active_window() == target) {
            if (!pause(15ms))
                return false;
            seams.send_chord(target);
            log(fmt::format("[clip-popup] pasted into 0x{:x}", target));
            bring_back();
            return true;
        }
        seams.activate(target);
    }
    log("[clip-popup] the target window did not take the focus; the entry stays on the clipboard");
    bring_back();
    return false;
}

}
