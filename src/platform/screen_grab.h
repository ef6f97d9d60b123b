#pragma once

// The screen's pixels: the monitors, a long-lived reader of the primary
// monitor that knows whether anything changed, one-shot grabs of a desktop
// rectangle, running captures of one monitor, a window's own pixels, and the
// hiding of this process's windows while a grab runs.
//
// Every frame is 4 bytes a pixel in the order blue, green, red, alpha (alpha
// 255 for screen pixels), `height` rows of `row_pitch` bytes, top row first.

#include "platform/geometry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

struct Monitor {
    ScreenRect rect;
    bool primary = false;
    std::string name;
};

struct BgraFrame {
    std::vector<std::uint8_t> bytes;
    std::size_t row_pitch = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // When the server was asked for the pixels, where the reader knows it:
    // the screen looked so then, however long the answer and the copy took.
    std::optional<std::chrono::steady_clock::time_point> read_at;
};

enum class AcquireFailure {
    none,
    // Nothing changed on the monitor since the previous acquire.
    timeout,
    // The reader no longer sees the monitor (display reconfigured, server gone).
    access_lost,
    other,
};

struct AcquireError {
    AcquireFailure kind = AcquireFailure::none;
    std::string text;
};

struct AcquiredFrame {
    BgraFrame frame;
    // The monitor's image changed since the previous acquire (false when the
    // reader hands a frame that only repeats the last one).
    bool presented = false;
};

// A crop of a monitor in its own pixels, end exclusive.
struct CropBox {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
};

// One long-lived reader of one monitor. Not thread-safe: the owner serialises
// its calls (the capture layer holds it behind its session lock).
class MonitorReader {
public:
    virtual ~MonitorReader() = default;

    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // The next frame, or the crop of it when `crop` is given: waits at most
    // `timeout` for the monitor to change since the previous acquire and
    // fails with `timeout` when it did not. The first acquire of a reader
    // always delivers a frame.
    virtual std::expected<AcquiredFrame, AcquireError> acquire(
        std::chrono::milliseconds timeout, const std::optional<CropBox>& crop = std::nullopt)
        = 0;
    // Hands back the bytes of a frame no longer used, for the next acquire to
    // fill instead of a new allocation.
    virtual void recycle(std::vector<std::uint8_t> bytes) { (void)bytes; }
    // The whole monitor as it stands, changed since the previous acquire or
    // not. None from a reader that can only give changes: its caller makes a
    // new reader, whose first acquire delivers a frame.
    virtual std::optional<std::expected<AcquiredFrame, AcquireError>> read_now() { return std::nullopt; }
};

// Called on the capture's own thread with every new frame of its monitor;
// answering false ends the capture.
using FrameHandler = std::function<bool(const BgraFrame& frame)>;

// A running capture of one monitor. Destroying it stops it and waits for its
// thread; no handler call runs after that.
class MonitorCapture {
public:
    virtual ~MonitorCapture() = default;
};

// Windows of this process hidden for a grab, with what is needed to show them
// again as they were.
struct HiddenWindows {
    struct Entry {
        std::uint64_t window = 0;
        ScreenRect frame; // where the window, its decoration included, stood
    };
    std::vector<Entry> windows;
    // The window of this process that had the focus, or 0.
    std::uint64_t focused = 0;
};

class ScreenGrab {
public:
    virtual ~ScreenGrab() = default;

    // The monitors, primary first when one is flagged. Fails when the display
    // cannot be reached or reports no monitor. Any thread.
    virtual std::expected<std::vector<Monitor>, std::string> monitors() = 0;
    // The name of the primary monitor's rotation ("ROTATE90", "ROTATE180",
    // "ROTATE270") when it is rotated, else nothing. Any thread.
    virtual std::optional<std::string> primary_rotation() = 0;
    // A new reader of `monitor` on a display connection of its own.
    virtual std::expected<std::unique_ptr<MonitorReader>, std::string> open_monitor_reader(const Monitor& monitor)
        = 0;
    // The pixels of a desktop rectangle now, in one request. Any thread.
    virtual std::expected<BgraFrame, std::string> grab_rect(const ScreenRect& rect) = 0;
    // Hands a grabbed frame's bytes back once they are read, for the next
    // grab to fill: a screen-sized buffer is then not allocated and faulted
    // in anew for every grab. Any thread.
    virtual void recycle(std::vector<std::uint8_t> bytes) { (void)bytes; }
    // Starts a capture of `monitor` on a thread and connection of its own; the
    // first frame comes at once, later ones when the monitor changes.
    virtual std::expected<std::unique_ptr<MonitorCapture>, std::string> start_monitor_capture(
        const Monitor& monitor, FrameHandler handler)
        = 0;
    // A top-level window's own pixels (also where other windows cover it),
    // without its decoration. Any thread.
    virtual std::expected<BgraFrame, std::string> grab_window(std::uint64_t window) = 0;

    // Hides the shown windows of this process that overlap `area` and waits
    // until the screen shows what lies beneath them. Best effort; any thread.
    virtual HiddenWindows hide_own_windows(const ScreenRect& area) = 0;
    // Shows `hidden` again where they stood and gives the focus back.
    virtual void restore_own_windows(const HiddenWindows& hidden) = 0;
    // Waits, at most `bound`, until the top-level `window` of this process,
    // which is being hidden, is off the screen with its frame, and then for
    // the screen to draw nothing for a short spell (what lay beneath has
    // repainted; a screen that goes on changing ends the wait at the bound).
    // True when the window was seen off the screen; false when it was not,
    // or cannot be watched here: the caller then waits its own way. Any thread.
    virtual bool wait_off_glass(std::uint64_t window, std::chrono::milliseconds bound)
    {
        (void)window;
        (void)bound;
        return false;
    }
};

// `display_name` empty: the display named by DISPLAY. Connections are made on
// first use, so a platform made without a display works until a grab.
std::unique_ptr<ScreenGrab> make_linux_screen_grab(std::string display_name = {});

}
