#pragma once

// Where the main window goes: the saved place in "main-window.json" (its
// compact encoding and lenient reading), the placement at start-up on a
// monitor that still exists, the last good place, the debounced save, and
// the target for a window found lost far off every screen. Coordinates are
// physical pixels of the virtual desktop; rectangles are the window's outer
// rectangle.

#include "platform/screen_grab.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::windowing {

inline constexpr std::string_view main_geom_file_name = "main-window.json";

// The main window's saved place; the file keeps it under the keys x, y, w
// and h.
using MainGeom = platform::ScreenBox;

// {"x":…,"y":…,"w":…,"h":…}: compact, in this order, no trailing newline.
std::string encode_main_geom(const MainGeom& geom);
// An object with the four keys once each (unknown keys ignored) or an array
// of four integers x, y, w, h; every value must fit 32 bits. Anything else,
// damaged text included, is nothing saved. Pure.
std::optional<MainGeom> decode_main_geom(std::string_view text);
// 200 ≤ w ≤ 20000, 120 ≤ h ≤ 20000, x and y ≥ -29999. Pure.
bool main_geom_usable(const MainGeom& geom);

// The monitors of the desktop as the placement sees them: each monitor's
// area with panels taken off.
struct PlacementScreen {
    std::vector<platform::ScreenRect> work_areas;
    // The work area of the monitor nearest the pointer; none when the
    // pointer or its monitor cannot be read.
    std::optional<platform::ScreenRect> cursor_work_area;
};

struct StartupPlacement {
    platform::ScreenRect rect;
    std::string reason; // "saved place" or "monitor gone -> cursor monitor center"
};

// Where the window goes at start-up, or none for the shell's own placement:
// the saved place clamped into its monitor's work area while at least
// 120 × 20 of its top 40 px strip is still inside one; else the saved size
// centred on the pointer's monitor. Pure.
std::optional<StartupPlacement> startup_placement(const std::optional<MainGeom>& saved, const PlacementScreen& screen);

// Where a window found lost goes: the last good place when one is known,
// else 80 % of the pointer's work area (640..1400 × 480..900) centred in it,
// a 1920 × 1080 area at 0,0 standing in when that is unknown. The reason is
// "last good" or "default". Pure.
StartupPlacement lost_window_target(
    const std::optional<platform::ScreenEdges>& last_good, const std::optional<platform::ScreenRect>& cursor_work_area);
// Lost: not minimised and left or top below -29999. Pure.
bool main_window_lost(const platform::ScreenEdges& rect, bool minimized);
// The record test of a live rectangle: left and top ≥ -29999, at least 200 × 120.
bool main_rect_recordable(const platform::ScreenEdges& rect);

// The process-wide last good place. Any thread.
class LastGoodPlace {
public:
    void store(const platform::ScreenEdges& rect);
    std::optional<platform::ScreenEdges> load() const;

private:
    mutable std::mutex m_mutex;
    std::optional<platform::ScreenEdges> m_place;
};

// The debounced writer of the saved place. A request replaces the newest
// unwritten place; the writer waits until a full quiet second passed without
// a request, then writes once. At most one writer thread runs at a time.
class MainGeomSaver {
public:
    struct Hooks {
        // Sleeps on the writer thread (a fake clock in tests).
        std::function<void(std::chrono::milliseconds)> sleep;
        // Starts the writer body on a thread of its own.
        std::function<void(std::function<void()>)> start_thread;
        // Writes one place; errors are the writer's to swallow.
        std::function<void(const MainGeom&)> write;
    };
    explicit MainGeomSaver(Hooks hooks);

    // Drops a rectangle that fails the place test. Any thread.
    void request(const platform::ScreenEdges& rect);

private:
    void writer_body();

    Hooks m_hooks;
    std::mutex m_mutex;
    std::optional<MainGeom> m_pending;
    std::atomic<std::uint64_t> m_generation { 0 };
    std::atomic<bool> m_writer_running { false };
};

// Writes the place to `path` through a temporary sibling and a rename,
// creating the folder; fails with the file system's text.
std::expected<void, std::string> write_main_geom_file(const std::filesystem::path& path, const MainGeom& geom);
// The saved place in `path`; none when the file is missing, unreadable,
// damaged or holds an unusable place.
std::optional<MainGeom> read_main_geom_file(const std::filesystem::path& path);

}
