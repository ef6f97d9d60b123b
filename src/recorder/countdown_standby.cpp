#include "recorder/countdown_standby.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

namespace orvane::recorder {

namespace {

    using namespace std::chrono_literals;

    // Lowers the shared count and clears the flag on every way out.
    struct CountdownMark {
        CountdownState* state;
        explicit CountdownMark(CountdownState* s)
            : state(s)
        {
            if (!state)
                return;
            if (state->count)
                state->count->fetch_add(1);
            state->active.store(true);
        }
        ~CountdownMark()
        {
            if (!state)
                return;
            {
                std::lock_guard lock(state->deadline_mutex);
                state->deadline.reset();
            }
            state->active.store(false);
            if (state->count)
                state->count->fetch_sub(1);
        }
    };

}

void StandbySlot::set(StandbyRegion region)
{
    std::lock_guard lock(m_mutex);
    m_region = std::move(region);
}

std::optional<StandbyRegion> StandbySlot::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_region, std::nullopt);
}

bool StandbySlot::present() const
{
    std::lock_guard lock(m_mutex);
    return m_region.has_value();
}

bool StandbySlot::present_now() const
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    return !lock.owns_lock() || m_region.has_value();
}

bool StandbySlot::adjust(const platform::ScreenRect& frame)
{
    std::lock_guard lock(m_mutex);
    if (!m_region)
        return false;
    m_region->region = { frame.x, frame.y, std::max<std::uint32_t>(frame.width, 1),
        std::max<std::uint32_t>(frame.height, 1) };
    m_region->window.reset();
    return true;
}

bool run_countdown(const CountdownSeams& seams, std::uint32_t seconds)
{
    auto now = [&] { return seams.now ? seams.now() : std::chrono::steady_clock::now(); };
    auto log = [&](std::string_view line) {
        if (seams.log)
            seams.log(line);
    };
    seconds = std::clamp<std::uint32_t>(seconds, 1, 60);
    CountdownMark mark(seams.state);

    bool dial = false;
    if (seams.screen) {
        nlohmann::ordered_json start;
        start["total"] = seconds;
        start["kind"] = "video";
        dial = seams.screen->show_dial(start.dump());
    }
    auto began = now();
    auto deadline = began + std::chrono::seconds(seconds);
    if (seams.state) {
        std::lock_guard lock(seams.state->deadline_mutex);
        seams.state->deadline = deadline;
    }
    log(fmt::format("video COUNTDOWN begin secs={} pill_window={}", seconds, dial));

    bool ok = true;
    std::string_view reason = "done";
    for (;;) {
        if (seams.screen && seams.screen->esc_down()) {
            ok = false;
            reason = "esc";
            break;
        }
        if (seams.stopped && seams.stopped()) {
            ok = false;
            reason = "stop";
            break;
        }
        auto at = now();
        if (at >= deadline)
            break;
        if (dial) {
            nlohmann::ordered_json tick;
            tick["remaining"] = std::chrono::duration<double>(deadline - at).count();
            tick["total"] = seconds;
            tick["kind"] = "video";
            seams.screen->tick_dial(tick.dump());
        }
        if (seams.sleep)
            seams.sleep(100ms);
        else
            std::this_thread::sleep_for(100ms);
    }
    if (dial)
        seams.screen->hide_dial();
    auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now() - began).count();
    log(fmt::format("video COUNTDOWN end ok={} reason={} after {}ms", ok, reason, took_ms));
    return ok;
}

}
