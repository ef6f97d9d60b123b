#pragma once

// Stand-ins for the desktop the recording overlays read: a pointer and cursor
// the test moves, windows it places, a clock it sets and scripted input.

#include "hud/recording_overlays.h"

#include <deque>
#include <map>

namespace orvane::testing {

struct OverlayTime {
    hud::OverlayClock::time_point now = hud::OverlayClock::time_point(std::chrono::seconds(1000));
    void advance(std::chrono::milliseconds by) { now += by; }
};

class FakeCursor final : public platform::CursorImages {
public:
    std::optional<platform::DesktopPoint> at;
    std::optional<platform::CursorPicture> shown;
    int pictures_read = 0;
    std::optional<platform::DesktopPoint> position() override { return at; }
    std::uint64_t serial() override { return shown ? shown->serial : 0; }
    std::optional<platform::CursorPicture> picture() override
    {
        ++pictures_read;
        return shown;
    }
};

struct FakeWindow {
    std::optional<std::uint64_t> owner;
    std::uint32_t process = 0;
    bool caption = true;
    platform::ScreenRect bounds;
};

// Windows by id; the one under a point is the last placed whose bounds hold it.
class FakeWindows final : public platform::PointedWindows {
public:
    std::map<std::uint64_t, FakeWindow> windows;
    std::vector<std::uint64_t> stacking; // bottom first
    bool bounds_readable = true;
    void place(std::uint64_t id, FakeWindow window)
    {
        windows[id] = window;
        stacking.push_back(id);
    }
    std::optional<std::uint64_t> window_at(std::int32_t x, std::int32_t y) override
    {
        for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
            const auto& b = windows[*it].bounds;
            if (x >= b.x && y >= b.y && x < b.x + std::int32_t(b.width) && y < b.y + std::int32_t(b.height))
                return *it;
        }
        return std::nullopt;
    }
    std::optional<std::uint64_t> owner(std::uint64_t window) override { return windows[window].owner; }
    std::uint32_t process(std::uint64_t window) override { return windows[window].process; }
    bool has_caption(std::uint64_t window) override { return windows[window].caption; }
    std::optional<platform::ScreenRect> bounds(std::uint64_t window) override
    {
        if (!bounds_readable || !windows.contains(window))
            return std::nullopt;
        return windows[window].bounds;
    }
};

}
