#include "capture/grab/grab_session.h"

#include <algorithm>
#include <fmt/format.h>

namespace orvane::capture {

namespace {

    using namespace std::chrono_literals;

    constexpr int start_warmup_attempts = 30;
    constexpr std::chrono::milliseconds start_warmup_timeout { 50 };
    constexpr int recreate_warmup_attempts = 30;
    constexpr std::chrono::milliseconds recreate_warmup_timeout { 60 };
    constexpr std::chrono::milliseconds recreate_warmup_pause { 10 };
    constexpr std::chrono::milliseconds frame_timeout { 50 };

    // The back end that serves a rotated primary monitor instead.
    constexpr std::string_view root_grab_name = "root-window grab";

    bool all_zero(const std::vector<std::uint8_t>& bytes)
    {
        return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
    }

}

GrabSession::GrabSession(platform::ScreenGrab& grab, platform::Clock& clock, GrabLog log)
    : m_grab(grab)
    , m_clock(clock)
    , m_log(std::move(log))
{
}

std::expected<GrabSession::Guard, std::string> GrabSession::lock()
{
    auto start = m_clock.monotonic_now();
    for (;;) {
        std::unique_lock lock(m_slot_mutex, std::try_to_lock);
        if (lock.owns_lock())
            return Guard(std::move(lock), m_slot);
        if (m_clock.monotonic_now() - start >= session_lock_bound)
            return std::unexpected(fmt::format("session lock busy for {}ms", session_lock_bound.count()));
        m_clock.sleep_for(session_lock_poll);
    }
}

std::expected<GrabSession::Guard, std::string> GrabSession::lock_checked()
{
    auto guard = lock();
    if (!guard)
        return guard;
    if (m_drop_pending.exchange(false)) {
        guard.value()->reader.reset();
        clear_cache();
        m_log.to_geom("[dxgi] dropped the session marked for drop (the lock was busy at suspend/invalidate)");
    }
    return guard;
}

std::expected<void, std::string> GrabSession::drop()
{
    m_drop_pending.store(true);
    auto guard = lock();
    if (!guard)
        return std::unexpected(guard.error());
    guard.value()->reader.reset();
    m_drop_pending.store(false);
    return {};
}

std::expected<platform::Monitor, std::string> GrabSession::primary_monitor()
{
    auto monitors = m_grab.monitors();
    if (monitors) {
        for (const auto& monitor : *monitors)
            if (monitor.rect.x == 0 && monitor.rect.y == 0 && monitor.rect.width > 0 && monitor.rect.height > 0)
                return monitor;
    }
    return std::unexpected(fmt::format("Monitor::primary: {}", "Failed to find the specified monitor."));
}

std::expected<std::unique_ptr<platform::MonitorReader>, std::string> GrabSession::build_reader()
{
    if (m_suspended.load())
        return std::unexpected(std::string("dxgi session suspended while recording"));
    if (auto rotation = m_grab.primary_rotation())
        return std::unexpected(fmt::format("primary output is rotated ({}) -> {}", *rotation, root_grab_name));
    auto monitor = primary_monitor();
    if (!monitor)
        return std::unexpected(monitor.error());
    auto reader = m_grab.open_monitor_reader(*monitor);
    if (!reader)
        return std::unexpected(fmt::format("DxgiDup::new: {}", reader.error()));
    return std::move(*reader);
}

void GrabSession::install(Slot& slot, std::unique_ptr<platform::MonitorReader> reader)
{
    slot.width = reader->width();
    slot.height = reader->height();
    slot.reader = std::move(reader);
    slot.generation = ++m_generations;
    slot.acquires = 0;
    slot.latest_frame_id = 0;
}

CachedFrame GrabSession::cache_from(Slot& slot, platform::BgraFrame&& frame)
{
    slot.latest_frame_id = (slot.generation << 32) | ++slot.acquires;
    return { std::move(frame.bytes), frame.row_pitch, slot.width, slot.height, m_clock.monotonic_now(),
        slot.latest_frame_id };
}

std::expected<void, std::string> GrabSession::start()
{
    auto guard = lock_checked();
    if (!guard)
        return std::unexpected("DXGI " + guard.error());
    if (guard.value()->reader)
        return {};
    auto reader = build_reader();
    if (!reader)
        return std::unexpected(reader.error());
    // The session is installed first so that the frames of the warm-up carry
    // its identity; the slot stays locked meanwhile.
    install(guard.value().slot(), std::move(*reader));
    auto& slot = guard.value().slot();
    for (int attempt = 0; attempt < start_warmup_attempts; ++attempt) {
        auto acquired = slot.reader->acquire(start_warmup_timeout);
        if (!acquired) {
            m_log.to_stderr(fmt::format("[dxgi] warm-up acquire error: {}", acquired.error().text));
            break;
        }
        if (!acquired->presented)
            continue;
        store_cache(cache_from(slot, std::move(acquired->frame)));
        break;
    }
    {
        std::lock_guard size_lock(m_size_mutex);
        m_primary_size = std::pair { slot.width, slot.height };
    }
    m_log.to_stderr(fmt::format("[startup] primary monitor grab session ready ({}x{}, X11 shared memory)", slot.width, slot.height));
    return {};
}

std::expected<void, std::string> GrabSession::recreate()
{
    auto guard = lock_checked();
    if (!guard)
        return std::unexpected("DXGI " + guard.error());
    auto& slot = guard.value().slot();
    slot.reader.reset();
    auto reader = build_reader();
    if (!reader)
        return std::unexpected(reader.error());
    install(slot, std::move(*reader));
    for (int attempt = 0; attempt < recreate_warmup_attempts; ++attempt) {
        auto acquired = slot.reader->acquire(recreate_warmup_timeout);
        if (!acquired) {
            m_clock.sleep_for(recreate_warmup_pause);
            continue;
        }
        if (acquired->presented || !all_zero(acquired->frame.bytes)) {
            store_cache(cache_from(slot, std::move(acquired->frame)));
            break;
        }
    }
    auto width = slot.width;
    auto height = slot.height;
    {
        std::lock_guard size_lock(m_size_mutex);
        m_primary_size = std::pair { width, height };
    }
    m_log.to_stderr(fmt::format("[dxgi] session recreated ({}x{})", width, height));
    return {};
}

FrameRead GrabSession::read_with(const std::function<FrameRead(Slot&)>& read)
{
    auto guard = lock_checked();
    if (!guard) {
        m_log.to_geom(fmt::format("[capture-engine] dxgi: {}", guard.error()));
        return { FrameReadOutcome::no_frame };
    }
    auto& slot = guard.value().slot();
    if (!slot.reader)
        return { FrameReadOutcome::no_frame };
    {
        std::lock_guard lock(m_spare_mutex);
        if (!m_spare.empty())
            slot.reader->recycle(std::exchange(m_spare, {}));
    }
    return read(slot);
}

FrameRead GrabSession::current_frame()
{
    return read_with([this](Slot& slot) -> FrameRead {
        auto acquired = slot.reader->acquire(frame_timeout);
        if (!acquired) {
            if (acquired.error().kind == platform::AcquireFailure::timeout && slot.latest_frame_id != 0)
                return { FrameReadOutcome::unchanged, {}, slot.latest_frame_id };
            return { FrameReadOutcome::no_frame };
        }
        if (all_zero(acquired->frame.bytes))
            return { FrameReadOutcome::no_frame };
        return { FrameReadOutcome::frame, cache_from(slot, std::move(acquired->frame)) };
    });
}

FrameRead GrabSession::frame_now()
{
    return read_with([this](Slot& slot) -> FrameRead {
        auto read = slot.reader->read_now();
        if (!read || !*read || all_zero((**read).frame.bytes))
            return { FrameReadOutcome::no_frame };
        return { FrameReadOutcome::frame, cache_from(slot, std::move((**read).frame)) };
    });
}

std::expected<platform::BgraFrame, std::string> GrabSession::crop_frame(
    const platform::CropBox& box, std::uint64_t* unchanged_latest)
{
    auto guard = lock();
    if (!guard)
        return std::unexpected(guard.error());
    auto& slot = guard.value().slot();
    if (!slot.reader)
        return std::unexpected(std::string("no session"));
    if (box.x0 >= box.x1 || box.y0 >= box.y1)
        return std::unexpected(std::string("crop: empty crop box"));
    auto acquired = slot.reader->acquire(frame_timeout, box);
    if (!acquired) {
        if (unchanged_latest && acquired.error().kind == platform::AcquireFailure::timeout)
            *unchanged_latest = slot.latest_frame_id;
        return std::unexpected("acquire: " + acquired.error().text);
    }
    if (!acquired->presented && all_zero(acquired->frame.bytes))
        return std::unexpected(std::string("frame is all black"));
    // The crop consumed the change: the whole-monitor cache no longer shows
    // the monitor's latest state.
    slot.latest_frame_id = (slot.generation << 32) | ++slot.acquires;
    return std::move(acquired->frame);
}

void GrabSession::invalidate()
{
    auto dropped = drop();
    clear_cache();
    if (dropped)
        m_log.to_geom("[dxgi] session invalidated (power/display event)");
    else
        m_log.to_geom(
            fmt::format("[dxgi] session invalidate: {} -> marked for drop (power/display event)", dropped.error()));
}

void GrabSession::suspend_for_recording()
{
    m_suspended.store(true);
    auto dropped = drop();
    clear_cache();
    if (dropped)
        m_log.to_geom("[dxgi] session suspended for recording (L587)");
    else
        m_log.to_geom(fmt::format("[dxgi] session suspend for recording: {} -> marked for drop (L587)", dropped.error()));
}

bool GrabSession::resume_after_recording()
{
    return m_suspended.exchange(false);
}

void GrabSession::store_cache(CachedFrame frame)
{
    std::optional<CachedFrame> old;
    {
        std::lock_guard lock(m_cache_mutex);
        old = std::exchange(m_cache, std::move(frame));
    }
    if (old) {
        std::lock_guard lock(m_spare_mutex);
        m_spare = std::move(old->pixels);
    }
}

void GrabSession::clear_cache()
{
    std::lock_guard lock(m_cache_mutex);
    m_cache.reset();
}

CacheRelease GrabSession::release_aged_cache()
{
    std::optional<CachedFrame> old;
    {
        std::lock_guard lock(m_cache_mutex);
        if (!m_cache)
            return CacheRelease::empty;
        if (age_of(*m_cache) <= cached_frame_max_age)
            return CacheRelease::young;
        old = std::exchange(m_cache, std::nullopt);
    }
    // Freed outside the lock: unmapping megabytes is not free.
    old.reset();
    return CacheRelease::emptied;
}

std::optional<CachedFrame> GrabSession::cached() const
{
    std::lock_guard lock(m_cache_mutex);
    return m_cache;
}

bool GrabSession::has_cache() const
{
    std::lock_guard lock(m_cache_mutex);
    return m_cache.has_value();
}

std::chrono::milliseconds GrabSession::age_of(const CachedFrame& frame) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.monotonic_now() - frame.taken);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> GrabSession::primary_size() const
{
    std::lock_guard lock(m_size_mutex);
    return m_primary_size;
}

}
