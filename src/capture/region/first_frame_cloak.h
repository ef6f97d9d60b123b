#pragma once

// Keeps the overlay off glass from its show until its page has painted the
// session's frozen frame. A page window hidden between sessions still holds
// its last frame, a clear page that shows as black without a compositor's
// alpha, and the engine paints nothing while the window is unmapped, so the
// window is shown with its outline cut to nothing: the engine paints the new
// frame, the frozen screen below stays on glass, and the page's report of
// that frame makes the window whole, all of it at once. Under a compositor
// the window is faded instead: a cut window's drawing is lost, and the
// compositor would show the window's undrawn, black rest the moment it is
// whole, until the toolkit has drawn it again. Any thread.

#include "platform/window_shape.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace orvane::capture {

class FirstFrameCloak {
public:
    // Without a shape service nothing is ever cut.
    explicit FirstFrameCloak(platform::WindowShape* shape) : m_shape(shape) { }

    enum class Cloak { cut, fade };

    // A session began: its frame is not painted yet.
    void session_began();
    // Before the show: cuts `native` to nothing, unless this session's frame
    // was painted already. Answers the cut's number for `bound_passed`, or
    // none when nothing was cut.
    // `how`: cut where nothing composites, fade where a compositor does.
    std::optional<std::uint64_t> cut_until_painted(std::uint64_t native, Cloak how = Cloak::cut);
    // The page painted the frame, or the session ended: the window whole.
    void painted();
    // The page's own report of the frame: `painted`, and the page is warm.
    void page_painted();
    // Whether the page has reported a session's frame since the start.
    bool page_warm() const { return m_page_warm.load(); }
    // The page did not report in time: cut `number` is made whole, unless
    // it is over already (a later session's cut stays).
    void bound_passed(std::uint64_t number);
    // A warm-up that had `native` cut lets go of it while a session has it:
    // instead of whole at once, where the warm-up left it and with its last
    // frame, the window stays cut to nothing, under this session's cut,
    // until the session's frame is painted; whole now when it is already,
    // and left to the fade where the session faded it.
    void hand_over(std::uint64_t native);

private:
    void make_whole_locked();

    platform::WindowShape* m_shape;
    std::mutex m_mutex;
    bool m_painted = false;
    std::optional<std::uint64_t> m_native; // the window cut now
    Cloak m_how = Cloak::cut;
    std::uint64_t m_cuts = 0;
    std::atomic<bool> m_page_warm { false };
};

}
