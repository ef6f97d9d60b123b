#include "scroll/run_control.h"

#include "capture/face.h"
#include "input/face.h"
#include "scroll/capture_flow.h"
#include "scroll/desktop_desk.h"
#include "settings/face.h"
#include "windowing/face.h"

#include <fmt/format.h>

#include <system_error>

namespace orvane::scroll {

namespace {

    using namespace std::chrono_literals;

    class RunHost final : public CaptureHost {
    public:
        RunHost(const ScrollRunInputs& in, StatusWindow& status, ScrollSessionState& session, FrameDump& dump,
            std::optional<Region> screen)
            : m_in(in)
            , m_status(status)
            , m_session(session)
            , m_dump(dump)
            , m_screen(screen)
        {
        }

        void start_dump() override
        {
            auto temporary = m_in.folders ? m_in.folders->temporary() : std::unexpected(std::string());
            auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_in.clock.wall_now().time_since_epoch()).count();
            if (temporary)
                m_dump.begin(*temporary, std::uint64_t(std::max<std::int64_t>(now, 0)), process_scroll_log());
        }
        void hide_edge() override { m_session.save_edge(windowing::hide_edge_for_session(m_in.states, 40ms)); }
        ScrollSettings settings() override
        {
            auto record = settings::settings_or_defaults(m_in.states);
            return { record.scroll_trim_top, record.scroll_fast_uia, record.scroll_start_top };
        }
        std::optional<ScreenSize> status_window_size() override { return m_status.prepare(); }
        std::vector<Region> monitors() override
        {
            std::vector<Region> out;
            if (auto listed = m_in.screen ? m_in.screen->monitors() : std::unexpected(std::string()))
                for (const auto& m : *listed)
                    out.push_back({ m.rect.x, m.rect.y, std::int32_t(m.rect.width), std::int32_t(m.rect.height) });
            return out;
        }
        std::optional<ScreenSize> screen_size() override
        {
            if (!m_screen)
                return std::nullopt;
            return ScreenSize { m_screen->width, m_screen->height };
        }
        void show_status_window(const PillPlace& place) override
        {
            m_session.set_align(place.align_x, place.align_y);
            m_status.show_at({ place.x, place.y });
        }
        void progress(std::string_view phase, std::int32_t count, std::uint32_t height) override
        {
            auto [x, y] = m_session.align();
            m_status.report({ .phase = std::string(phase), .count = count, .height = height, .align_x = x, .align_y = y });
        }
        void save_cursor(std::optional<ScreenPoint> at) override { m_session.save_cursor(at); }
        void deliver(RgbaImage image) override { capture::deliver_scroll_capture(m_in.states, std::move(image)); }

    private:
        const ScrollRunInputs& m_in;
        StatusWindow& m_status;
        ScrollSessionState& m_session;
        FrameDump& m_dump;
        std::optional<Region> m_screen;
    };

}

void ScrollSessionState::save_cursor(std::optional<ScreenPoint> at)
{
    std::lock_guard lock(m_mutex);
    m_cursor = at;
}

std::optional<ScreenPoint> ScrollSessionState::take_cursor()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_cursor, std::nullopt);
}

void ScrollSessionState::save_edge(std::uint32_t hidden)
{
    std::lock_guard lock(m_mutex);
    m_edge = hidden;
}

std::optional<std::uint32_t> ScrollSessionState::take_edge()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_edge, std::nullopt);
}

void ScrollSessionState::set_align(std::string_view x, std::string_view y)
{
    std::lock_guard lock(m_mutex);
    m_align = std::pair { std::string(x), std::string(y) };
}

std::pair<std::string, std::string> ScrollSessionState::align() const
{
    std::lock_guard lock(m_mutex);
    return m_align.value_or(std::pair { std::string("center"), std::string("center") });
}

ScrollRuns::ScrollRuns(ScrollRunInputs inputs)
    : m_in(std::move(inputs))
    , m_status(m_in.shell)
    , m_dump([&jobs = m_in.jobs](std::function<void()> write) { jobs.start_unnamed(std::move(write)); })
{
}

std::optional<Region> ScrollRuns::monitors_union() const
{
    auto rect = m_in.screen ? capture::monitors_union(*m_in.screen) : std::nullopt;
    if (!rect)
        return std::nullopt;
    return Region { rect->x, rect->y, std::int32_t(rect->width), std::int32_t(rect->height) };
}

std::expected<void, std::string> ScrollRuns::start(std::uint32_t x, std::uint32_t y, std::uint32_t width,
    std::uint32_t height, std::optional<std::string_view> corner)
{
    auto& states = m_in.states;
    if (capture::region_request_stale(states, "scroll_capture"))
        return {};
    input::stop_seam_stick(states);
    PillCorner pill = pill_corner(corner);
    if (!m_in.controls.try_start()) {
        capture::release_region_session(states);
        bool english = settings::ui_english(states);
        return std::unexpected(
            std::string(english ? "A scrolling capture is already running" : "スクロールキャプチャは既に実行中です"));
    }
    capture::take_region_session_for_scroll(states);
    input::schedule_esc_grab_refresh(states);
    auto origin = monitors_union();
    // The overlay's corner is the union's; screen coordinates wrap as the
    // 32-bit sums they are.
    Region region { std::int32_t(x + std::uint32_t(origin ? origin->x : 0)),
        std::int32_t(y + std::uint32_t(origin ? origin->y : 0)), std::int32_t(width), std::int32_t(height) };
    try {
        m_in.jobs.start_unnamed([this, region, pill] { run(region, pill); });
    } catch (const std::system_error& error) {
        finish();
        return std::unexpected(fmt::format("scroll capture thread: {}", error.what()));
    }
    return {};
}

void ScrollRuns::run(Region region, PillCorner corner)
{
    // The hidden overlay and freeze window leave the screen before the
    // first grab.
    if (!m_in.jobs.sleeper()(150ms)) {
        finish();
        return;
    }
    auto log = process_scroll_log();
    auto desk = make_desktop_desk({
        .grab = [&states = m_in.states](const Region& r) {
            return capture::grab_screen_rect(
                states, { r.x, r.y, std::uint32_t(std::max(r.width, 1)), std::uint32_t(std::max(r.height, 1)) });
        },
        .clock = m_in.clock,
        .platform = m_in.platform,
        .dump = &m_dump,
        .log = log,
        .sleep = m_in.jobs.sleeper(),
        .controls = &m_in.controls,
    });
    RunHost host(m_in, m_status, m_session, m_dump, monitors_union());
    run_scroll_capture(host, *desk, m_in.controls, log, region, corner);
    finish();
}

void ScrollRuns::finish()
{
    auto& states = m_in.states;
    m_status.hide();
    if (auto hidden = m_session.take_edge())
        capture::restore_after_edge_hide(states, *hidden);
    if (auto cursor = m_session.take_cursor(); cursor && m_in.platform.pointer)
        m_in.platform.pointer->move_to({ cursor->x, cursor->y });
    capture::release_region_session(states);
    capture::restore_main_after_capture(states);
    m_in.controls.finish();
    input::schedule_esc_grab_refresh(states);
}

}
