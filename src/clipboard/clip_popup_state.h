#pragma once

// What the clip popup shares with the code that shows it and with the key
// handling: the rounded outline of its panel, the scale and side it opened
// with, the openings in progress and the drift watch's generation.

#include "platform/screen_grab.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace orvane::clipboard {

// The panel's outline in window coordinates (physical pixels), corners
// rounded by an ellipse `ellipse` wide and high. Right and bottom are the
// last column and row inside.
struct ClipPopupRoundRegion {
    bool valid = false;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t ellipse = 0;
};

// The tooltip beside the panel in page (logical) pixels: the box it is drawn
// in and the radius of its corners.
struct ClipPopupTip {
    platform::ScreenRect box;
    double radius = 0;
};

class ClipPopupState {
public:
    void set_round_region(const ClipPopupRoundRegion& region)
    {
        std::lock_guard lock(m_mutex);
        m_region = region;
    }
    ClipPopupRoundRegion round_region() const
    {
        std::lock_guard lock(m_mutex);
        return m_region;
    }
    void set_scale(double scale)
    {
        std::lock_guard lock(m_mutex);
        m_scale = scale;
    }
    double scale() const
    {
        std::lock_guard lock(m_mutex);
        return m_scale;
    }
    // The tooltip, joined to the outline so it shows beside the panel.
    void set_tip(std::optional<ClipPopupTip> tip)
    {
        std::lock_guard lock(m_mutex);
        m_tip = tip;
    }
    std::optional<ClipPopupTip> tip() const
    {
        std::lock_guard lock(m_mutex);
        return m_tip;
    }

    std::atomic<bool> placed_left = false;
    // Openings under way; readers only test it against zero.
    std::atomic<std::int32_t> openings = 0;
    // Moves on whenever a running drift watch is to stop.
    std::atomic<std::uint64_t> drift_generation = 0;
    std::atomic<bool> shown = false;
    std::atomic<bool> user_moved = false;
    // Shown without taking the keyboard focus: the navigation keys are
    // taken on the desktop and forwarded to the page instead.
    std::atomic<bool> no_activate = false;
    // The last thing the user did in the popup (its opening, a press inside
    // it, a navigation key, a pick), and when it was last shown; Unix ms.
    std::atomic<std::uint64_t> last_activity_ms = 0;
    std::atomic<std::uint64_t> shown_at_ms = 0;

private:
    mutable std::mutex m_mutex;
    ClipPopupRoundRegion m_region;
    double m_scale = 1.0;
    std::optional<ClipPopupTip> m_tip;
};

// One opening's hold on `openings`: raised when the opening begins, lowered
// exactly once, by `release` or by the destructor when the opening is
// dropped on the way.
class OpeningClaim {
public:
    OpeningClaim() = default;
    explicit OpeningClaim(ClipPopupState& state) : m_state(&state) { state.openings.fetch_add(1); }
    OpeningClaim(OpeningClaim&& other) noexcept : m_state(std::exchange(other.m_state, nullptr)) {}
    OpeningClaim& operator=(OpeningClaim&& other) noexcept
    {
        if (this != &other) {
            release();
            m_state = std::exchange(other.m_state, nullptr);
        }
        return *this;
    }
    OpeningClaim(const OpeningClaim&) = delete;
    OpeningClaim& operator=(const OpeningClaim&) = delete;
    ~OpeningClaim() { release(); }

    void release()
    {
        if (auto* state = std::exchange(m_state, nullptr))
            state->openings.fetch_sub(1);
    }

private:
    ClipPopupState* m_state = nullptr;
};

}
