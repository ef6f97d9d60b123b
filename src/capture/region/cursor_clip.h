#pragma once

// The cursor clip of region sessions: while the user drags with the clamp key
// held, the overlay page asks to hold the pointer inside a rectangle. A clip
// that outlived its session would trap the pointer for every other program,
// so this keeps a record of the clip it set, refuses one outside a session,
// and a leak check releases a clip left behind once no session is live.
//
// Every session end (finish, cancel, crash of the overlay page, watchdog)
// calls `release_cursor_clip`.

#include "base/threads.h"
#include "platform/clock.h"
#include "capture/region/region_seams.h"
#include "platform/pointer_confine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace orvane::capture {

// A diagnostic of one session: the clip as the pointer sees it, logged each
// time it changes, so a trapped pointer can be traced afterwards. What the
// watch reads, on its own thread; each answer is none when it cannot be read.
class ClipWatched {
public:
    virtual ~ClipWatched() = default;
    // The rectangle the pointer is held to, none when it is free.
    virtual std::optional<platform::ScreenEdges> current_clip() = 0;
    virtual std::optional<std::pair<std::int32_t, std::int32_t>> cursor() = 0;
    // The whole desktop, left, top, width and height.
    virtual std::optional<platform::ScreenRect> virtual_screen() = 0;
    // Whether the session still counts as under way.
    virtual bool still_recent() = 0;
};
inline constexpr std::chrono::milliseconds clip_watch_period { 120 };
inline constexpr std::chrono::milliseconds clip_watch_limit { 30'000 };

// Every 120 ms while the session is recent, for at most 30 s, logs
// "clip-watchdog t={ms}ms clip=(l,t,r,b) full={b} cursor=(x,y)
// vscreen=(x,y,w,h)" whenever the clip differs from the one logged last;
// a free pointer counts as clipped to the whole desktop. Blocks its thread;
// `log` may be empty.
void run_clip_watch(platform::Clock& clock, ClipWatched& watched, const std::function<void(std::string_view)>& log);

class CursorClip {
public:
    struct Record {
        bool set = false;
        // In desktop pixels, right and bottom exclusive.
        platform::ScreenEdges rect;
    };

    // `pointer` outlives the clip. The leak check runs every
    // `leak_check_period` from the first clip set on, until the clip is destroyed.
    CursorClip(platform::PointerConfine& pointer, std::shared_ptr<const RegionSeams> seams,
        std::chrono::milliseconds leak_check_period = std::chrono::milliseconds(1500));
    ~CursorClip();
    CursorClip(const CursorClip&) = delete;
    CursorClip& operator=(const CursorClip&) = delete;

    // The overlay's request: `overlay_rect` is [left, top, right, bottom]
    // relative to the capture origin. With a rectangle and a live session the
    // pointer is held to it moved by the origin (values beyond the 32-bit
    // range are cut to it); without a live session only the refusal is
    // logged. Without a rectangle the pointer is let go, session or not.
    // Never fails; any thread.
    void set_from_overlay(const std::optional<std::array<std::int32_t, 4>>& overlay_rect);

    // Clears the record and lets the pointer go, whether or not a clip of
    // ours is recorded; logs the rectangle when one was. Any thread.
    void release_cursor_clip();

    // One look of the leak check: a recorded clip that is still held while no
    // session is live is released; one that is no longer held is forgotten.
    // Any thread.
    void leak_check_pass();

    Record record() const;

private:
    void start_leak_check();

    platform::PointerConfine& m_pointer;
    std::shared_ptr<const RegionSeams> m_seams;
    std::chrono::milliseconds m_leak_check_period;
    mutable std::mutex m_mutex;
    Record m_record;
    std::atomic<bool> m_leak_check_started = false;
    base::TaskGroup m_threads;
};

}
