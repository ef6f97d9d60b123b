#include "capture/grab/monitor_grabs.h"

#include "base/threads.h"

#include <algorithm>
#include <fmt/format.h>
#include <thread>
#include <utility>

namespace orvane::capture {

namespace {

    // The frame as a packed RGBA image; none when the buffer is short.
    std::optional<RgbaImage> packed(const platform::BgraFrame& frame)
    {
        auto image = image_from_frame(frame);
        if (!image)
            return std::nullopt;
        return std::move(*image);
    }

}

struct MonitorGrabs::Warm {
    platform::ScreenGrab& grab;
    GrabLog log;
    std::atomic<bool> wanted = false;
    std::atomic<int> starts = 0;
    std::mutex mutex;
    std::optional<WarmSessions> published;
};

MonitorGrabs::MonitorGrabs(platform::ScreenGrab& grab, platform::Clock& clock, GrabLog log)
    : m_grab(grab)
    , m_clock(clock)
    , m_log(log)
    , m_warm(std::make_shared<Warm>(grab, log))
{
}

MonitorGrabs::~MonitorGrabs()
{
    warm_end();
}

std::expected<RgbaImage, std::string> MonitorGrabs::one_shot_grab(const platform::Monitor& monitor)
{
    auto slot = std::make_shared<FrameSlot>();
    auto frames = std::make_shared<std::atomic<std::uint32_t>>(0);
    GrabLog log = m_log;
    auto handler = [slot, frames, log](const platform::BgraFrame& frame) -> bool {
        auto image = packed(frame);
        std::uint32_t number = ++*frames;
        // The first frames of a new capture can come before the monitor's
        // picture does; up to two black ones are passed over.
        if (number <= 2 && image && image->width > 0 && image->height > 0 && is_black(*image)) {
            log.to_geom(fmt::format(
                "[wgc] frame {} of a one-shot grab is all black -> waiting for the next frame (L449)", number));
            return true;
        }
        // "wgc: build image failed": the capture ends and the grab runs
        // into its time-out.
        if (!image)
            return false;
        std::lock_guard lock(slot->mutex);
        slot->image = std::move(*image);
        return false;
    };
    auto capture = m_grab.start_monitor_capture(monitor, handler);
    if (!capture)
        return std::unexpected(fmt::format("wgc start: {}", capture.error()));
    std::optional<RgbaImage> image;
    for (int poll = 0; poll < one_shot_polls; ++poll) {
        {
            std::lock_guard lock(slot->mutex);
            if (slot->image) {
                image = std::move(slot->image);
                slot->image.reset();
                break;
            }
        }
        if (poll > 0 && poll + 1 < one_shot_polls)
            m_clock.sleep_for(one_shot_poll_pause);
    }
    capture->reset();
    if (!image)
        return std::unexpected(std::string("wgc: no frame within timeout"));
    return std::move(*image);
}

std::expected<RgbaImage, std::string> MonitorGrabs::composite_grab(
    std::int32_t origin_x, std::int32_t origin_y, std::uint32_t width, std::uint32_t height)
{
    auto monitors = m_grab.monitors();
    if (!monitors)
        return std::unexpected(fmt::format("wgc enumerate: {}", monitors.error()));
    struct Result {
        std::optional<RgbaImage> image;
        std::int32_t left = 0;
        std::int32_t top = 0;
    };
    std::vector<Result> results(monitors->size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < monitors->size(); ++i) {
        threads.emplace_back([this, &results, &monitors, i] {
            const auto& monitor = (*monitors)[i];
            auto image = one_shot_grab(monitor);
            if (!image) {
                m_log.to_stderr(fmt::format("[wgc] monitor grab skipped: {}", image.error()));
                return;
            }
            results[i] = { std::move(*image), monitor.rect.x, monitor.rect.y };
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto canvas = RgbaImage::blank(width, height);
    bool any = false;
    for (const auto& result : results) {
        if (!result.image)
            continue;
        paste(canvas, *result.image, std::int64_t(result.left) - origin_x, std::int64_t(result.top) - origin_y);
        any = true;
    }
    if (!any)
        return std::unexpected(std::string("wgc: no monitor captured"));
    return canvas;
}

void MonitorGrabs::warm_begin()
{
    if (m_warm->wanted.exchange(true))
        return;
    auto started = base::spawn_named("ov-grab-warm", [warm = m_warm] {
        WarmSessions built;
        auto monitors = warm->grab.monitors();
        if (monitors) {
            for (const auto& monitor : *monitors) {
                auto slot = std::make_shared<FrameSlot>();
                auto capture = warm->grab.start_monitor_capture(monitor, [slot](const platform::BgraFrame& frame) {
                    if (auto image = packed(frame)) {
                        std::lock_guard lock(slot->mutex);
                        slot->image = std::move(*image);
                    }
                    return true;
                });
                if (!capture) {
                    warm->log.to_stderr(fmt::format("[wgc warm] start failed: {}", capture.error()));
                    warm->log.to_geom(fmt::format("[capture-engine] wgc warm: session start FAILED for monitor ({},{}): {}",
                        monitor.rect.x, monitor.rect.y, capture.error()));
                    continue;
                }
                built.push_back({ std::move(*capture), slot, monitor.rect.x, monitor.rect.y });
            }
        }
        std::optional<WarmSessions> older;
        {
            std::unique_lock lock(warm->mutex);
            if (!warm->wanted.load()) {
                // Ended or taken while the list was being built: it is never published.
                lock.unlock();
                warm_stop_all(std::move(built));
                return;
            }
            older = std::exchange(warm->published, std::move(built));
        }
        if (older)
            warm_stop_all(std::move(*older));
    });
    // Without its thread nothing is wanted any more: a later call tries again.
    if (started)
        ++m_warm->starts;
    else
        m_warm->wanted.store(false);
}

void MonitorGrabs::warm_end()
{
    m_warm->wanted.store(false);
    std::lock_guard lock(m_warm->mutex);
    if (auto list = std::exchange(m_warm->published, std::nullopt))
        warm_stop_all(std::move(*list));
}

std::optional<WarmSessions> MonitorGrabs::warm_take()
{
    m_warm->wanted.store(false);
    std::lock_guard lock(m_warm->mutex);
    return std::exchange(m_warm->published, std::nullopt);
}

std::optional<RgbaImage> MonitorGrabs::warm_composite(const WarmSessions& sessions, std::int32_t origin_x,
    std::int32_t origin_y, std::uint32_t width, std::uint32_t height)
{
    if (sessions.empty())
        return std::nullopt;
    auto deadline = m_clock.monotonic_now() + warm_composite_wait;
    for (;;) {
        bool all = std::ranges::all_of(sessions, [](const WarmSession& session) {
            std::lock_guard lock(session.slot->mutex);
            return session.slot->image.has_value();
        });
        if (all || m_clock.monotonic_now() >= deadline)
            break;
        m_clock.sleep_for(one_shot_poll_pause);
    }
    auto canvas = RgbaImage::blank(width, height);
    bool any = false;
    for (const auto& session : sessions) {
        std::lock_guard lock(session.slot->mutex);
        if (!session.slot->image)
            continue;
        paste(canvas, *session.slot->image, std::int64_t(session.left) - origin_x, std::int64_t(session.top) - origin_y);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return canvas;
}

void MonitorGrabs::warm_stop_all(WarmSessions sessions)
{
    for (auto& session : sessions)
        session.capture.reset();
}

bool MonitorGrabs::warm_ready() const
{
    std::lock_guard lock(m_warm->mutex);
    return m_warm->published.has_value();
}

int MonitorGrabs::warm_starts() const
{
    return m_warm->starts.load();
}

}
