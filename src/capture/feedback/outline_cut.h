#pragma once

// A warm-up's cut of a window's outline (what shows and what takes the
// pointer), made from one thread and undone from another. Once the warm-up
// lets go of the window no cut lands any more, so a cut racing the hand-over
// can never leave a session's window invisible or deaf to the pointer.

#include "platform/window_shape.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace orvane::capture {

class OutlineCut {
public:
    // Without a shape service nothing is ever cut.
    explicit OutlineCut(platform::WindowShape* shape) : m_shape(shape) { }

    bool available() const { return m_shape != nullptr; }
    // Cuts `native` to `area` (empty: nothing shows) unless let go; whether
    // the window is cut now.
    bool cut(std::uint64_t native, std::span<const platform::ScreenRect> area);
    // The window whole again; a later cut may come.
    void make_whole(std::uint64_t native);
    // The window whole for good: no cut after this.
    void let_go(std::uint64_t native);
    // No cut after this either, but the outline is left to the window's new
    // owner: `owner` is told (under the same lock as every cut) when a cut
    // may be in place, and decides what of the window shows.
    void hand_over(std::uint64_t native, const std::function<void(std::uint64_t)>& owner);
    bool is_cut() const { return m_cut.load(); }
    bool let_go_already() const { return m_over.load(); }

private:
    void make_whole_locked(std::uint64_t native);

    platform::WindowShape* m_shape;
    std::atomic<bool> m_asked { false }; // a cut was asked for since the window was last whole
    std::atomic<bool> m_cut { false };   // and it was done
    std::atomic<bool> m_over { false };
    std::mutex m_mutex; // a cut and the letting go never interleave
};

}
