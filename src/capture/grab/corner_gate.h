#pragma once

// An on-glass pass shows a window of ours for a moment, parked off every
// screen and cut to nothing. Should a screen show any of it all the same, a
// grab of the screen must not take it into its picture: it hides our
// windows first, but a pass that shows its window after the hide, or whose
// window has no pixels yet, would still be in it. So a grab waits until no
// pass shows a window, and no pass begins while a grab is under way.
// Any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvane::capture {

class CornerGate {
public:
    // A pass may show its window: false while a grab is under way. Each true
    // answer is followed by one `end_pass`, once the window is hidden again
    // or in its next owner's hands.
    bool begin_pass();
    void end_pass();

    // Keeps passes off until `end_grab`, and waits at most `bound` for the
    // passes under way to end; false when one still runs.
    bool begin_grab(std::chrono::milliseconds bound);
    void end_grab();

private:
    std::mutex m_mutex;
    std::condition_variable m_passes_ended;
    int m_passes = 0;
    int m_grabs = 0;
};

// The one gate of the program's screen.
CornerGate& corner_gate();

// Holds passes off for a scope.
class CornerGrab {
public:
    explicit CornerGrab(CornerGate& gate, std::chrono::milliseconds bound)
        : m_gate(gate)
    {
        (void)m_gate.begin_grab(bound);
    }
    ~CornerGrab() { m_gate.end_grab(); }
    CornerGrab(const CornerGrab&) = delete;
    CornerGrab& operator=(const CornerGrab&) = delete;

private:
    CornerGate& m_gate;
};

}
