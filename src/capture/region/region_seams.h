#pragma once

// What the region overlay's helpers (the cursor clip, the element rectangles)
// need to know about the live region session, filled by the session's owner:
// whether a session counts as live now, and the desktop area the overlay and
// the frozen image cover, whose top-left corner is the origin of every
// rectangle the overlay page exchanges with the back end.

#include "platform/screen_grab.h"

#include <functional>
#include <mutex>
#include <optional>

namespace orvane::capture {

class RegionSeams {
public:
    using LiveTest = std::function<bool()>;
    using CaptureArea = std::function<std::optional<platform::ScreenRect>()>;

    // Until filled: no session is live, and the capture area is the union of
    // `screen`'s monitors (none when it cannot be read). `screen` may be null
    // (no display): then there is no area until one is filled.
    explicit RegionSeams(platform::ScreenGrab* screen);

    // Any thread; the functions must be callable from any thread.
    void set_live_test(LiveTest test);
    void set_capture_area(CaptureArea area);

    // A region session counts as live now. Any thread.
    bool session_live() const;
    // The top-left corner of the capture area, (0, 0) when there is none. Any thread.
    std::pair<std::int32_t, std::int32_t> capture_origin() const;

private:
    mutable std::mutex m_mutex;
    LiveTest m_live;
    CaptureArea m_area;
};

}
