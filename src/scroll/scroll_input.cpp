#include "scroll/scroll_input.h"

#include "scroll/frame_signatures.h"

#include <cmath>

namespace orvane::scroll {

namespace {

    using namespace std::chrono_literals;

    double mean_difference(const Signature& a, const Signature& b)
    {
        double sum = 0;
        for (std::size_t r = 0; r < a.size(); ++r)
            sum += std::abs(a[r] - b[r]);
        return a.empty() ? 0.0 : sum / double(a.size());
    }

    bool at_rest(const Signature& a, const Signature& b) { return a.size() == b.size() && mean_difference(a, b) < 1.5; }

}

void WheelSteps::step(ScreenPoint rest, int delta, WheelMode mode, ScreenPoint target)
{
    m_remainder += delta;
    int notches = m_remainder / wheel_notch;
    m_remainder -= notches * wheel_notch;
    if (mode == WheelMode::posted) {
        if (notches != 0)
            (void)m_desk.post_wheel(target, notches);
        m_desk.sleep_for(160ms);
        return;
    }
    m_desk.move_pointer(target);
    m_desk.sleep_for(10ms);
    if (notches != 0)
        m_desk.send_wheel(notches);
    m_desk.sleep_for(40ms);
    m_desk.move_pointer(rest);
    m_desk.sleep_for(110ms);
}

bool key_sweep(ScrollDesk& desk, const commands::ScrollControls& controls, NavigationKey key, const Region& region)
{
    auto first = desk.grab(region);
    if (!first)
        return false;
    Signature start = row_signature(*first);
    desk.tap_key(key);
    bool moved = false;
    Signature previous = start;
    for (int pass = 1; pass <= 27 && !controls.abort_requested(); ++pass) {
        desk.sleep_for(150ms);
        auto frame = desk.grab(region);
        if (!frame)
            break;
        Signature now = row_signature(*frame);
        if (!moved && at_rest(start, now)) {
            // The page has not reacted yet.
            if (pass == 9)
                break;
            previous = std::move(now);
            continue;
        }
        moved = true;
        if (at_rest(previous, now))
            break;
        previous = std::move(now);
    }
    return moved;
}

}
