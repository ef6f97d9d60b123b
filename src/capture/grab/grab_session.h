#pragma once

// The long-lived reader of the primary monitor and the last good frame it
// gave. One session per process, reached only through a lock taken with a
// bounded, polled wait, so that a stuck holder costs a caller at most 3 s;
// a drop that cannot get the lock marks the session, and the next holder
// drops it before using it. While a recording owns the screen the session is
// suspended and never built.
//
// The cached frame carries its age and the identity of the acquire that
// produced it: a grab serves it for "nothing changed" only when it is the
// session's latest frame and younger than `cached_frame_max_age`.

#include "capture/grab/grab_log.h"
#include "platform/clock.h"
#include "platform/screen_grab.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace orvane::capture {

inline constexpr std::chrono::milliseconds session_lock_bound { 3000 };
inline constexpr std::chrono::milliseconds session_lock_poll { 5 };
inline constexpr std::chrono::milliseconds cached_frame_max_age { 1000 };

struct CachedFrame {
    std::vector<std::uint8_t> pixels; // BGRA rows of `row_pitch` bytes
    std::size_t row_pitch = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::chrono::steady_clock::time_point taken {};
    // The acquire that produced it; 0 when unknown.
    std::uint64_t frame_id = 0;
};

// What `release_aged_cache` found.
enum class CacheRelease {
    emptied,
    empty,
    // Young enough to be served yet.
    young,
};

// What a current-frame read found.
enum class FrameReadOutcome {
    none,
    frame,
    // The session is healthy and the monitor did not change since its
    // latest frame.
    unchanged,
    // No session, a lock error, an acquire or read failure, an all-zero frame.
    no_frame,
};

struct FrameRead {
    FrameReadOutcome outcome = FrameReadOutcome::none;
    CachedFrame frame; // for `frame`
    std::uint64_t latest_frame_id = 0; // for `unchanged`
};

class GrabSession {
public:
    struct Slot {
        std::unique_ptr<platform::MonitorReader> reader;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint64_t generation = 0;
        std::uint32_t acquires = 0;
        std::uint64_t latest_frame_id = 0;
    };

    class Guard {
    public:
        Slot& slot() { return *m_slot; }
        Slot* operator->() { return m_slot; }

    private:
        friend class GrabSession;
        Guard(std::unique_lock<std::mutex> lock, Slot& slot)
            : m_lock(std::move(lock))
            , m_slot(&slot)
        {
        }
        std::unique_lock<std::mutex> m_lock;
        Slot* m_slot;
    };

    // `grab` and `clock` outlive the session.
    GrabSession(platform::ScreenGrab& grab, platform::Clock& clock, GrabLog log);

    // The lock, polled every 5 ms for at most 3 s; then "session lock busy
    // for 3000ms".
    std::expected<Guard, std::string> lock();
    // As `lock`, and a session marked for drop is dropped (cache emptied)
    // before the guard is handed out.
    std::expected<Guard, std::string> lock_checked();
    // Marks the session for drop and drops it when the lock can be had;
    // otherwise answers the lock error and leaves the mark for the next
    // holder. Leaves the cache alone.
    std::expected<void, std::string> drop();

    // Builds and warms the session when none is built.
    std::expected<void, std::string> start();
    // Drops and rebuilds the session, refreshing the cache from its warm-up.
    std::expected<void, std::string> recreate();
    // One acquire of at most 50 ms. Never fails; see FrameReadOutcome.
    FrameRead current_frame();
    // The primary monitor read again by the session's reader, whether it
    // changed or not (`frame`), for an unchanged screen whose cached frame
    // is gone; `no_frame` where the reader cannot.
    FrameRead frame_now();
    // The next frame's crop (x0, y0)-(x1, y1) of the primary monitor. When
    // the monitor did not change, `unchanged_latest` (if given) receives the
    // id of the session's latest frame.
    std::expected<platform::BgraFrame, std::string> crop_frame(
        const platform::CropBox& box, std::uint64_t* unchanged_latest = nullptr);

    // A display or power change: drop, then empty the cache, with its log line.
    void invalidate();
    // A recording takes the screen: suspend, drop, empty the cache.
    void suspend_for_recording();
    // Clears the suspension; true when it was set (the caller then starts
    // the session again on a thread).
    bool resume_after_recording();
    bool suspended() const { return m_suspended.load(); }
    bool drop_pending() const { return m_drop_pending.load(); }

    void store_cache(CachedFrame frame);
    void clear_cache();
    // Empties the cache once it is older than `cached_frame_max_age`: no grab
    // serves it then, and it holds a whole monitor (33 MB at 4K).
    CacheRelease release_aged_cache();
    // A copy of the cache.
    std::optional<CachedFrame> cached() const;
    bool has_cache() const;
    // Calls `read` with the cache under its lock, which is held only for the
    // call; answers what `read` answers.
    template<class Read> auto with_cache(Read&& read) const
    {
        std::lock_guard lock(m_cache_mutex);
        return read(m_cache);
    }
    std::chrono::milliseconds age_of(const CachedFrame& frame) const;
    // The primary monitor's size as of the last build; never cleared.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_size() const;

    const GrabLog& log() const { return m_log; }
    platform::Clock& clock() const { return m_clock; }

private:
    std::expected<platform::Monitor, std::string> primary_monitor();
    std::expected<std::unique_ptr<platform::MonitorReader>, std::string> build_reader();
    CachedFrame cache_from(Slot& slot, platform::BgraFrame&& frame);
    // `read` on the session's reader, the spare bytes handed back to it
    // first; `no_frame` without a reader.
    FrameRead read_with(const std::function<FrameRead(Slot&)>& read);
    void install(Slot& slot, std::unique_ptr<platform::MonitorReader> reader);

    platform::ScreenGrab& m_grab;
    platform::Clock& m_clock;
    GrabLog m_log;

    std::mutex m_slot_mutex;
    Slot m_slot;
    std::uint64_t m_generations = 0;
    std::atomic<bool> m_drop_pending = false;
    std::atomic<bool> m_suspended = false;

    mutable std::mutex m_cache_mutex;
    std::optional<CachedFrame> m_cache;
    // The pixels of the frame the cache held before, handed back to the
    // reader so that a fresh frame does not cost a new allocation.
    std::mutex m_spare_mutex;
    std::vector<std::uint8_t> m_spare;

    mutable std::mutex m_size_mutex;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_primary_size;
};

}
