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
#include "capture/region_seams.h"
#include "platform/pointer_confine.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace orvane::capture {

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
