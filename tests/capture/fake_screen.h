#pragma once

// A scripted screen for the grab logic: monitors, the frames a monitor
// reader answers, root-window grabs that fail or fill a colour, and monitor
// captures that hand out a list of frames.

#include "capture/grab/grab_log.h"
#include "platform/screen_grab.h"

#include <array>
#include <atomic>
#include <functional>
#include <deque>
#include <utility>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::testing {

// A frame of one colour (b, g, r, a), rows `pitch` bytes apart (0: packed).
inline platform::BgraFrame solid_frame(std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g,
    std::uint8_t r, std::uint8_t a = 255, std::size_t pitch = 0)
{
    platform::BgraFrame frame;
    frame.width = width;
    frame.height = height;
    frame.row_pitch = pitch ? pitch : std::size_t(width) * 4;
    frame.bytes.assign(frame.row_pitch * height, 0xEE);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = frame.bytes.data() + y * frame.row_pitch + x * 4;
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
    return frame;
}

using Acquire = std::expected<platform::AcquiredFrame, platform::AcquireError>;

inline Acquire presented(platform::BgraFrame frame) { return platform::AcquiredFrame { std::move(frame), true }; }
inline Acquire timed_out() { return std::unexpected(platform::AcquireError { platform::AcquireFailure::timeout, "timeout" }); }
inline Acquire lost() { return std::unexpected(platform::AcquireError { platform::AcquireFailure::access_lost, "access lost" }); }

// Two 8 × 4 monitors side by side, the left one primary.
inline std::vector<platform::Monitor> two_monitors()
{
    return { { { 0, 0, 8, 4 }, true, "left" }, { { 8, 0, 8, 4 }, false, "right" } };
}

class FakeScreen final : public platform::ScreenGrab {
public:
    struct Script {
        std::vector<platform::Monitor> monitors { { { 0, 0, 8, 4 }, true, "one" } };
        std::optional<std::string> monitors_error;
        std::optional<std::string> rotation;
        std::optional<std::string> open_error;
        // Answers of the readers, in order over every reader opened; when
        // they run out each acquire times out.
        std::deque<Acquire> acquires;
        // Answers of the readers' reads of the monitor as it stands; when
        // they run out a reader cannot read so (it gives changes alone).
        std::deque<Acquire> reads;
        // Root-window grabs by the rectangle's top-left: an error text, or
        // nothing for a frame of `grab_colour`.
        std::map<std::pair<int, int>, std::string> grab_errors;
        std::map<std::pair<int, int>, std::array<std::uint8_t, 3>> grab_colours;
        std::array<std::uint8_t, 3> grab_colour { 200, 100, 50 };
        // Frames each monitor capture hands out, by the monitor's top-left.
        std::map<std::pair<int, int>, std::vector<platform::BgraFrame>> capture_frames;
        std::optional<std::string> capture_error;
        // Runs before each monitor capture starts, outside the lock (a test
        // holds the start back with it).
        std::function<void()> before_capture;
    };

    Script script;
    std::mutex mutex;
    int opened = 0;
    std::vector<std::string> calls;

    std::expected<std::vector<platform::Monitor>, std::string> monitors() override
    {
        std::lock_guard lock(mutex);
        if (script.monitors_error)
            return std::unexpected(*script.monitors_error);
        return script.monitors;
    }
    std::optional<std::string> primary_rotation() override
    {
        std::lock_guard lock(mutex);
        return script.rotation;
    }
    std::expected<std::unique_ptr<platform::MonitorReader>, std::string> open_monitor_reader(
        const platform::Monitor& monitor) override
    {
        std::lock_guard lock(mutex);
        if (script.open_error)
            return std::unexpected(*script.open_error);
        ++opened;
        calls.push_back("open");
        return std::make_unique<Reader>(*this, monitor.rect.width, monitor.rect.height);
    }
    std::expected<platform::BgraFrame, std::string> grab_rect(const platform::ScreenRect& rect) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("grab_rect " + std::to_string(rect.x) + "," + std::to_string(rect.y));
        auto key = std::pair { rect.x, rect.y };
        if (auto found = script.grab_errors.find(key); found != script.grab_errors.end())
            return std::unexpected(found->second);
        auto colour = script.grab_colour;
        if (auto found = script.grab_colours.find(key); found != script.grab_colours.end())
            colour = found->second;
        return solid_frame(rect.width, rect.height, colour[2], colour[1], colour[0]);
    }
    std::expected<std::unique_ptr<platform::MonitorCapture>, std::string> start_monitor_capture(
        const platform::Monitor& monitor, platform::FrameHandler handler) override
    {
        std::vector<platform::BgraFrame> frames;
        std::function<void()> before;
        {
            std::lock_guard lock(mutex);
            before = script.before_capture;
        }
        if (before)
            before();
        {
            std::lock_guard lock(mutex);
            calls.push_back("capture " + std::to_string(monitor.rect.x) + "," + std::to_string(monitor.rect.y));
            if (script.capture_error)
                return std::unexpected(*script.capture_error);
            frames = script.capture_frames[{ monitor.rect.x, monitor.rect.y }];
        }
        for (const auto& frame : frames)
            if (!handler(frame))
                break;
        ++captures_started;
        return std::make_unique<Capture>(*this);
    }

    // Captures started and not yet stopped.
    int captures_running() const { return captures_started - captures_stopped; }
    std::atomic<int> captures_started = 0;
    std::atomic<int> captures_stopped = 0;
    std::expected<platform::BgraFrame, std::string> grab_window(std::uint64_t) override
    {
        return std::unexpected(std::string("not scripted"));
    }
    platform::HiddenWindows hide_own_windows(const platform::ScreenRect&) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("hide");
        return {};
    }
    void restore_own_windows(const platform::HiddenWindows&) override
    {
        std::lock_guard lock(mutex);
        calls.push_back("restore");
    }

private:
    class Capture final : public platform::MonitorCapture {
    public:
        explicit Capture(FakeScreen& screen)
            : m_screen(screen)
        {
        }
        ~Capture() override { ++m_screen.captures_stopped; }

    private:
        FakeScreen& m_screen;
    };

    class Reader final : public platform::MonitorReader {
    public:
        Reader(FakeScreen& screen, std::uint32_t width, std::uint32_t height)
            : m_screen(screen)
            , m_width(width)
            , m_height(height)
        {
        }
        std::uint32_t width() const override { return m_width; }
        std::uint32_t height() const override { return m_height; }
        Acquire acquire(std::chrono::milliseconds, const std::optional<platform::CropBox>& crop) override
        {
            std::lock_guard lock(m_screen.mutex);
            m_screen.calls.push_back(crop ? "acquire crop" : "acquire");
            if (m_screen.script.acquires.empty())
                return timed_out();
            auto next = std::move(m_screen.script.acquires.front());
            m_screen.script.acquires.pop_front();
            if (next && crop) {
                auto& full = next->frame;
                platform::BgraFrame part;
                part.width = crop->x1 - crop->x0;
                part.height = crop->y1 - crop->y0;
                part.row_pitch = std::size_t(part.width) * 4;
                for (std::uint32_t y = crop->y0; y < crop->y1; ++y)
                    part.bytes.insert(part.bytes.end(), full.bytes.begin() + y * full.row_pitch + crop->x0 * 4,
                        full.bytes.begin() + y * full.row_pitch + crop->x1 * 4);
                next->frame = std::move(part);
            }
            return next;
        }
        std::optional<Acquire> read_now() override
        {
            std::lock_guard lock(m_screen.mutex);
            m_screen.calls.push_back("read now");
            if (m_screen.script.reads.empty())
                return std::nullopt;
            auto next = std::move(m_screen.script.reads.front());
            m_screen.script.reads.pop_front();
            return next;
        }

    private:
        FakeScreen& m_screen;
        std::uint32_t m_width;
        std::uint32_t m_height;
    };
};

// Collects the lines the grab code writes, tagged "geom: " or "stderr: ".
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;

    capture::GrabLog sink()
    {
        return { [this](std::string_view line) { add("geom: " + std::string(line)); },
            [this](std::string_view line) { add("stderr: " + std::string(line)); } };
    }
    void add(std::string line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

}
