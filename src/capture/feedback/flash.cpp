#include "capture/feedback/flash.h"

#include "base/text_helpers.h"

#include <fmt/format.h>

namespace orvane::capture {

using namespace std::chrono_literals;

namespace {

    constexpr std::chrono::milliseconds page_load_step = 15ms;
    constexpr std::chrono::milliseconds page_load_bound = 4000ms;

}

shell::WindowDefinition flash_window_definition()
{
    // Painted without GPU layers like the other helpers: composited, a veil
    // the size of a monitor leaves tens of megabytes of GL buffers in the
    // web process after each flash (bench/feedback_memory.sh).
    return helper_window(std::string(flash_label), "flash.html", "Flash", { 200, 200 });
}

void FlashHost::gated_heal(Flash& flash, std::string_view reason) { flash.heal(reason); }

Flash::Flash(FlashSeams seams)
    : m_seams(std::move(seams))
{
}

std::uint64_t Flash::now_ms() const { return m_seams.clock ? base::now_ms(*m_seams.clock) : base::now_ms(); }

void Flash::spawn_flash_fire(const settings::AppSettings& settings)
{
    if (!settings.feedback_flash)
        return;
    m_last_flash_ms.exchange(now_ms());
    if (m_seams.spawn)
        m_seams.spawn([this] { fire(); });
    else
        fire();
}

void Flash::fire()
{
    FeedbackWindows* windows = m_seams.windows;
    auto made = ensure_window(windows, flash_window_definition(), true);
    if (!made) {
        if (m_seams.error_line)
            m_seams.error_line("[feedback] flash error: " + made.error());
        return;
    }
    if (!windows->exists(flash_label))
        return;
    std::optional<platform::ScreenBox> area = m_seams.host ? m_seams.host->pointer_monitor() : std::nullopt;
    platform::ScreenBox box = area.value_or(platform::ScreenBox { 0, 0, 1920, 1080 });
    windows->place(flash_label, box);
    windows->show(flash_label);
    // Placed again once shown: a window manager may have moved it on map.
    windows->place(flash_label, box);
    windows->emit_to(flash_label, "flash-fire", "null");
}

void Flash::close_flash()
{
    if (!m_seams.windows || !m_seams.windows->exists(flash_label))
        return;
    m_seams.windows->hide(flash_label);
    schedule_heals("close", { 3100ms, 6000ms });
}

bool Flash::flash_in_use() const
{
    std::uint64_t last = m_last_flash_ms.load();
    std::uint64_t now = now_ms();
    return last != 0 && now >= last && now - last <= flash_in_use_ms;
}

std::expected<void, std::string> Flash::prewarm()
{
    FeedbackWindows* windows = m_seams.windows;
    if (auto made = ensure_window(windows, flash_window_definition(), true); !made) {
        if (m_seams.error_line)
            m_seams.error_line("[flash-prewarm] failed to create flash: " + made.error());
        return made;
    }
    if (!windows->exists(flash_label))
        return {};
    // Shown only once its page has loaded: the toolkit's first draw of a page
    // still loading holds the main thread, and every key and capture of the
    // program, for up to half a second.
    for (auto waited = 0ms; waited < page_load_bound && !windows->page_loaded(flash_label); waited += page_load_step)
        if (!feedback_pause(m_seams.sleep, m_seams.clock, page_load_step))
            return {};
    {
        CloakScope cloaked(*windows, flash_label);
        windows->place(flash_label, { -30000, 0, 2, 2 });
        windows->show_cloaked(flash_label);
        windows->place(flash_label, { -30000, 0, 2, 2 });
        if (!feedback_pause(m_seams.sleep, m_seams.clock, 300ms))
            return {};
        // A capture's flash fired meanwhile owns the window now.
        if (!flash_in_use())
            windows->hide(flash_label);
    }
    schedule_heals("prewarm", { 150ms, 450ms, 900ms, 2500ms, 6000ms, 20000ms, 30000ms });
    if (m_seams.error_line)
        m_seams.error_line("[flash-prewarm] warmed");
    return {};
}

void Flash::heal(std::string_view reason)
{
    FeedbackWindows* windows = m_seams.windows;
    if (!windows || flash_in_use() || !windows->visible(flash_label))
        return;
    windows->hide(flash_label);
    if (m_seams.log_line)
        m_seams.log_line(fmt::format("[heal] flash hidden ({}): visible with no flash in use", reason));
}

void Flash::schedule_heals(std::string reason, std::vector<std::chrono::milliseconds> pauses)
{
    auto work = [this, reason = std::move(reason), pauses = std::move(pauses)] {
        for (auto pause : pauses) {
            if (!feedback_pause(m_seams.sleep, m_seams.clock, pause))
                return;
            if (m_seams.host)
                m_seams.host->gated_heal(*this, reason);
            else
                heal(reason);
        }
    };
    if (m_seams.spawn)
        m_seams.spawn(std::move(work));
    else
        work();
}

}
