#pragma once

// The seam stick: while a region session runs with `seam_stick_enabled` on,
// the pointer pauses where two monitors meet, so a selection meant for one
// monitor does not drift onto the next. A push across a seam is held for
// 320 ms from the first one; the first push after that passes. Moving back
// more than 12 px from the held seam ends the hold, and the next push starts
// a new one. Only a hand's motion is held: a jump of the pointer to a point
// (a warp, a tablet, a program placing it) crosses freely.
//
// The seams are pointer barriers (platform/pointer_barriers.h) that stand
// only while the stick is on: every stop takes them down, as do a change of
// the monitors, 180 s after their raise, and the end of the program.
//
// Each start writes its seams to the diagnostic log; the holds are counted
// (with the first six kept as samples) and written at the next stop, or at
// the next start as "carryover" when no stop wrote them.

#include "platform/clock.h"
#include "platform/pointer_barriers.h"
#include "platform/screen_grab.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::input {

inline constexpr std::chrono::milliseconds seam_hold_time { 320 };
inline constexpr std::int32_t seam_release_distance = 12; // a hold ends beyond this many pixels
inline constexpr std::size_t seam_samples_kept = 6;
inline constexpr std::chrono::seconds seam_barrier_lifetime { 180 };

// Where a monitor's right edge is another's left edge: x of that edge and
// the two monitors' vertical overlap.
struct VerticalSeam {
    std::int32_t x = 0, y_top = 0, y_bottom = 0;
    bool operator==(const VerticalSeam&) const = default;
};
// Where a monitor's bottom edge is another's top edge.
struct HorizontalSeam {
    std::int32_t y = 0, x_left = 0, x_right = 0;
    bool operator==(const HorizontalSeam&) const = default;
};

struct MonitorSeams {
    std::vector<VerticalSeam> vertical;
    std::vector<HorizontalSeam> horizontal;
};

// Every ordered pair of monitors whose edges coincide exactly and overlap;
// monitors with a gap between them, or overlapping ones, give none. Pure.
MonitorSeams find_monitor_seams(const std::vector<platform::ScreenRect>& monitors);

// "seam-start rects=[[0, 0, 1920, 1080], …] vseams=[(1920, 0, 1080)] hseams=[]". Pure.
std::string seam_start_line(const std::vector<platform::ScreenRect>& monitors, const MonitorSeams& seams);

struct SeamSample {
    std::int32_t x = 0, y = 0; // where the held push was going
    char axis = 'V';           // 'V' or 'H'
    std::int32_t seam = 0;
};

struct SeamStickSeams {
    // Null: the stick only logs its seams.
    platform::PointerBarriers* barriers = nullptr;
    platform::Clock& clock;
    std::function<void(std::string_view)> log;        // the diagnostic log
    std::function<void(std::string_view)> error_line; // standard error
};

// Any thread. The barriers' reports arrive on the run's thread and take
// only the hold's lock (and try the samples' lock, never waiting on it).
class SeamStick final : public platform::BarrierHolder {
public:
    explicit SeamStick(SeamStickSeams seams);
    ~SeamStick() override;

    // Logs the monitors' seams, writes the statistics left over, and when
    // there are seams raises them, replacing those of an earlier start.
    // Monitors in physical desktop pixels.
    void start(const std::vector<platform::ScreenRect>& monitors);
    // Takes the seams down; when the stick was on, writes the statistics
    // ("stop"). A stop while off writes nothing.
    void stop();
    // Takes and resets the statistics and writes them with `reason`, unless
    // nothing was held since the last flush.
    void flush_stats(std::string_view reason);
    bool enabled() const { return m_enabled.load(); }
    // The pointer is held at a seam now: from its first stop there until it
    // passes or moves away.
    bool holding();

    platform::PushAnswer pushed(std::size_t line, platform::DesktopPoint towards) override;
    bool moved(platform::DesktopPoint at) override;
    void ended(std::string_view why) override;

private:
    void record_sample(const SeamSample& sample);

    SeamStickSeams m_seams;
    std::atomic<bool> m_enabled { false };
    std::atomic<std::uint32_t> m_blocked { 0 };

    std::mutex m_run_mutex; // held across a raise and a takedown, never by the reports
    std::unique_ptr<platform::BarrierRun> m_run;

    struct Hold {
        platform::LineAxis axis = platform::LineAxis::none;
        std::int32_t at = 0;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex m_hold_mutex;
    std::vector<platform::BarrierLine> m_lines;
    Hold m_hold;

    std::mutex m_samples_mutex;
    std::vector<SeamSample> m_samples;
};

}
