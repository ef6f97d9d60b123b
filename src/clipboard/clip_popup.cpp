#include "clipboard/clip_popup.h"

#include "clipboard/paste_chord.h"
#include "shell/shell.h"

#include <fmt/format.h>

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

platform::ScreenRect popup_rect_beside(
    platform::DesktopPoint pointer, std::int32_t width, std::int32_t height, const platform::ScreenRect& area)
{
    const std::int32_t right = area.x + std::int32_t(area.width);
    const std::int32_t bottom = area.y + std::int32_t(area.height);
    std::int32_t x = pointer.x + pointer_gap;
    if (x + width > right)
        x = pointer.x - pointer_gap - width;
    std::int32_t y = pointer.y + pointer_gap;
    if (y + height > bottom)
        y = pointer.y - pointer_gap - height;
    x = std::clamp(x, area.x, std::max(area.x, right - width));
    y = std::clamp(y, area.y, std::max(area.y, bottom - height));
    return { x, y, std::uint32_t(std::max(width, 0)), std::uint32_t(std::max(height, 0)) };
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
    auto [w, h] = m_services.size();
    if (auto made = m_services.shell->create_window(popup_definition(w, h)); !made) {
        if (m_services.log)
            m_services.log(fmt::format("[clip-popup] window not made: {}", made.error()));
        return false;
    }
    m_made = true;
    return true;
}

std::expected<void, std::string> ClipPopup::open()
{
    if (!m_services.shell)
        return std::unexpected(std::string("no desktop shell"));
    auto native = m_services.shell->native_window(popup_label);
    std::uint64_t front = m_services.desktop ? m_services.desktop->active_window() : 0;
    if (front && (!native || front != *native))
        m_prior = front;
    if (!made_window())
        return std::unexpected(std::string("the clip popup window could not be made"));
    auto [w, h] = m_services.size();
    double scale = m_services.shell->window_scale_factor(popup_label).value_or(1);
    scale = scale > 0 ? scale : 1;
    auto pointer = m_services.desktop ? m_services.desktop->pointer_position() : std::nullopt;
    auto area = m_services.manager ? m_services.manager->work_area() : std::nullopt;
    const std::int32_t width = std::int32_t(w * scale), height = std::int32_t(h * scale);
    auto rect = popup_rect_beside(pointer.value_or(platform::DesktopPoint {}), width, height,
        area.value_or(platform::ScreenRect { 0, 0, std::uint32_t(width), std::uint32_t(height) }));
    m_state.shown = true;
    if (m_services.show)
        m_services.show({ scale, rect.x, rect.y, width, height, &m_state });
    else
        (void)m_services.shell->show_window(popup_label);
    auto shown = m_services.shell->native_window(popup_label);
    m_window = shown ? *shown : 0;
    if (shown && m_services.spawn)
        m_services.spawn([this, popup = *shown] { hold_front(popup); });
    return {};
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
    auto made = shell->call_on_main([this, shell] {
        if (!made_window())
            return false;
        // A tiny window far off to the left: shown, so the page loads and
        // paints, yet on no screen.
        (void)shell->set_window_size(popup_label, { 2, 2 });
        (void)shell->show_window_without_focus(popup_label);
        (void)shell->set_window_position(popup_label, { -30000, 0 });
        return true;
    });
    if (!made || !*made)
        return;
    // The wait for the page runs among the popup's own jobs, which end before
    // the popup goes: a program told to quit during it must not leave a
    // thread behind that still reads the popup.
    auto wait = [this, shell] {
        for (int round = 0; round < 266 && !(m_services.page_ready && m_services.page_ready()); ++round)
            if (m_services.sleep && !m_services.sleep(15ms))
                return;
        (void)shell->call_on_main([this, shell] {
            if (!m_state.shown.load() && m_state.openings.load() == 0)
                (void)shell->hide_window(popup_label);
            return true;
        });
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

void ClipPopup::close(bool focus_back)
{
    if (!m_state.shown.exchange(false))
        return;
    if (m_services.shell)
        (void)m_services.shell->hide_window(popup_label);
    if (focus_back) {
        if (auto prior = m_prior.load(); prior && m_services.manager)
            m_services.manager->activate(prior);
    }
}

void ClipPopup::finish_pick(bool paste, bool keep_open, bool refocus)
{
    if (keep_open && !paste)
        return;
    if (!keep_open)
        close(!paste);
    const std::uint64_t target = m_prior.load();
    auto* desktop = m_services.desktop;
    auto* manager = m_services.manager;
    auto* keys = m_services.keys;
    if (!paste || !target || !desktop || !manager || !keys)
        return;
    const std::uint64_t popup = keep_open && refocus ? m_window.load() : 0;
    PasteSeams seams {
        .active_window = [desktop] { return desktop->active_window(); },
        .activate = [manager](std::uint64_t window) { manager->activate(window); },
        .send_chord = [keys](std::uint64_t window) { (void)keys->send_paste(paste_chord_for(keys->window_class(window))); },
        .sleep = [](std::chrono::milliseconds pause) {
            std::this_thread::sleep_for(pause);
            return true;
        },
        .log = m_services.log,
    };
    join();
    m_paster = std::make_unique<std::thread>([seams = std::move(seams), target, popup] {
        (void)paste_into_window(seams, target, popup);
    });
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
