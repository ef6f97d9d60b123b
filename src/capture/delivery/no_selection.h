#pragma once

// The captures that need no selection on screen: the monitor under the
// pointer, the active window and the last region again, with their error
// toasts and the capturable-window test. Each runs on a worker thread and
// ends in the capture delivery.

#include "capture/delivery/capture_delivery.h"
#include "capture/grab/grab_housekeeping.h"
#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/screen_grab.h"
#include "platform/window_stack.h"
#include "players/face.h"
#include "settings/app_settings.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::capture {

enum class CaptureErrorKind : std::uint8_t {
    screen = 0,
    same_area = 1,
    no_previous_region = 2,
    region_start = 3,
    window = 4,
};

struct ErrorToastText {
    std::string_view title;
    std::string_view body;
};
// The bilingual texts of an error kind.
ErrorToastText capture_error_text(CaptureErrorKind kind, bool english);

// The owners a no-selection capture reaches before and after its grab. Every
// empty function does nothing (a query answers "no").
struct NoSelectionSeams {
    // Hides a shown shot toast so it is not grabbed; filled by the toast owner.
    std::function<void()> dismiss_toast_for_capture;
    // The edge launcher and dock out of the picture and back; filled by windowing.
    std::function<std::uint32_t()> hide_edge_for_session;
    std::function<void(std::uint32_t flags)> restore_after_grab;
    // The main window out of the picture (true when it was shown) and back;
    // filled by windowing.
    std::function<bool()> hide_main_for_capture;
    std::function<void()> restore_main_after_capture;
    // Whether the region overlay is on screen; filled by the region session.
    std::function<std::expected<bool, std::string>()> overlay_visible;
    // An error toast shown at once (past the hint queue's waiting); filled
    // by the toast owner.
    std::function<void(std::string_view title, std::string_view body)> show_error_toast;
    // Stores the last region; filled by the module from the settings store.
    std::function<void(const settings::Region& region)> remember_last_region;
    // The player's view of the active window `window` at `rect`
    // (`executable` is its file name); filled by the media-player protocols.
    std::function<std::optional<players::PlayerView>(
        std::uint64_t window, const platform::ScreenRect& rect, std::string_view executable)>
        player_view;
    // Diagnostic lines (standard error when empty).
    std::function<void(std::string_view line)> log_line;
};

struct NoSelectionContext {
    platform::ScreenGrab* screen = nullptr; // the monitors
    ScreenGrabs* grabs = nullptr;
    std::shared_ptr<ScreenGrabs> grabs_owner; // keeps `grabs` alive when set
    platform::DesktopWindows* desktop = nullptr;
    platform::Clock* clock = nullptr;
    std::shared_ptr<const DeliveryContext> delivery;
    NoSelectionSeams seams;
    std::function<bool()> english; // the UI language; empty: Japanese
};

// The monitor under the pointer (the primary one through the full grab chain,
// any other by itself), delivered as "full". Returns the path written.
std::expected<std::filesystem::path, std::string> capture_full_screen(const NoSelectionContext& context);
// The active window with its frame, delivered as "win"; remembered as the
// last region. Fails with "No foreground window detected" when there is none.
std::expected<std::filesystem::path, std::string> capture_active_window(const NoSelectionContext& context);
// Starts the last-region capture on a thread of its own; fails with "No
// previous region yet" (or its Japanese text) when none is stored.
std::expected<void, std::string> capture_last_region(const NoSelectionContext& context);
// capture_last_region with its error logged for `source` and toasted.
void capture_last_region_from_launcher(const NoSelectionContext& context, std::string_view source);
// Starts the full-screen capture for a command on a thread of its own and
// returns at once; nothing is captured while the region overlay is shown.
std::expected<void, std::string> capture_full_screen_from_app(std::shared_ptr<const NoSelectionContext> context);
void capture_error_toast(const NoSelectionContext& context, CaptureErrorKind kind);

// The content left when burned-in black bars (rows and columns whose pixels
// are at least 97 % dark, red, green and blue ≤ 24) are cut off an image of at
// least 32 × 32; none when nothing is cut, the content would be under a fifth
// of the image, or fewer than 4 px go.
std::optional<PixelRect> black_bar_trim(const RgbaImage& image);

// A desktop rectangle relative to the union of the monitors: the part of it
// inside the union, moved to the union's origin; none when they do not meet.
std::optional<settings::Region> region_in_union(const platform::ScreenRect& rect, const platform::ScreenRect& union_rect);

// What the capturable test knows of a top-level window.
struct WindowTraits {
    std::string class_name;
    bool own_process = false;
    bool visible = true;
    bool minimised = false;
    bool cloaked = false;
    bool click_through = false;
    bool tool_window_without_activation = false;
    bool fully_transparent = false;
    bool desktop_background = false;
    bool has_area = true;
};
// False for the desktop's own windows ("WorkerW", "Progman", any case, or the
// background window the window manager names so) and for windows of this
// process, hidden, minimised, cloaked, click-through, non-activating tool,
// fully transparent or empty windows.
bool window_is_capturable(const WindowTraits& window);
// The traits of a window as the window manager lists it; a window on a
// workspace that is not shown counts as cloaked.
WindowTraits window_traits(const platform::TopWindow& window);

}
