#include "hud/video_topmost.h"

#include "base/logs.h"
#include "base/threads.h"

#include <fmt/format.h>

namespace orvane::hud {

bool covered_by(const platform::ScreenRect& rect, const std::vector<platform::ScreenRect>& above)
{
    std::int64_t left = rect.x, top = rect.y, right = left + rect.width, bottom = top + rect.height;
    for (const auto& w : above) {
        if (w.width == 0 || w.height == 0)
            continue;
        std::int64_t l = w.x, t = w.y, r = l + w.width, b = t + w.height;
        if (l < right && t < bottom && r > left && b > top)
            return true;
    }
    return false;
}

KeeperTicks::KeeperTicks(Clock::time_point started)
    : m_next_check(started)
{
}

bool KeeperTicks::idle(Clock::time_point now, std::optional<Clock::time_point> last_start)
{
    if (m_idle < UINT32_MAX)
        ++m_idle;
    return m_idle >= idle_ticks_to_end && (!last_start || now - *last_start >= start_grace);
}

bool KeeperTicks::due(Clock::time_point now)
{
    m_idle = 0;
    if (now < m_next_check)
        return false;
    m_next_check = now + period;
    return !m_last_raise || now - *m_last_raise >= cool_down;
}

TopmostKeeper::TopmostKeeper(platform::WindowManager& manager, std::vector<KeptWindow> windows)
    : m_manager(manager)
    , m_windows(std::move(windows))
{
}

TopmostKeeper::~TopmostKeeper()
{
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        thread = std::move(m_thread);
    }
    if (thread.joinable())
        thread.join();
}

void TopmostKeeper::start()
{
    std::lock_guard lock(m_mutex);
    m_last_start = KeeperTicks::Clock::now();
    if (m_running || m_stop)
        return;
    m_running = true;
    // The previous thread has cleared m_running as its last step.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread([this] { run(); });
}

bool TopmostKeeper::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void TopmostKeeper::run()
{
    base::name_current_thread("ov-video-topmost");
    KeeperTicks ticks(KeeperTicks::Clock::now());
    while (true) {
        std::this_thread::sleep_for(KeeperTicks::tick);
        auto now = KeeperTicks::Clock::now();
        std::vector<std::pair<const KeptWindow*, std::uint64_t>> shown;
        for (const auto& window : m_windows)
            if (auto native = window.native ? window.native() : 0)
                shown.emplace_back(&window, native);
        if (shown.empty()) {
            std::lock_guard lock(m_mutex);
            if (m_stop || ticks.idle(now, m_last_start)) {
                m_running = false;
                return;
            }
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) {
                m_running = false;
                return;
            }
        }
        if (!ticks.due(now))
            continue;
        std::string raised;
        bool any = false;
        for (auto [window, native] : shown) {
            auto rect = m_manager.outer_rect(native);
            bool raise = rect && covered_by(*rect, m_manager.windows_above(native, 1024));
            if (raise && window->raise) {
                window->raise();
                any = true;
            }
            raised += fmt::format("{}{}={}", raised.empty() ? "" : " ", window->name, raise);
        }
        if (any) {
            base::geom_log(fmt::format("video TOPMOST raise {} fg=false", raised));
            ticks.raised(now);
        }
    }
}

}
