#pragma once

// The desk of a real scrolling capture: the grab layer's region grabs (with
// the debug dump; a grab fails once the window first found under the
// region's centre is gone), wheel and key input through the display server, the
// pointer, the window under the region brought to the front, and the
// accessibility service's scroller under a point, asked through the element
// lookup helper. Time is the platform clock's; a sleep the capture's jobs
// group cuts short (the program is ending) stops the capture. The scroll
// thread alone.

#include "base/threads.h"
#include "commands/layer_state.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/pointer_warp.h"
#include "platform/scroll_input.h"
#include "platform/window_manager.h"
#include "platform/window_stack.h"
#include "scroll/frame_dump.h"
#include "scroll/scroll_desk.h"

#include <functional>
#include <memory>

namespace orvane::scroll {

// The platform's share of a capture: null ones leave their part out (no
// input, no pointer, no front window, no scroller).
struct DesktopPlatform {
    platform::ScrollInput* input = nullptr;
    platform::PointerWarp* pointer = nullptr;
    platform::WindowStack* windows = nullptr;
    platform::DesktopWindows* desktop = nullptr;
    platform::WindowManager* manager = nullptr;
    platform::Accessibility* accessibility = nullptr;
};

struct DesktopServices {
    // The pixels of a screen rectangle, this program's windows out of them.
    std::function<std::expected<RgbaImage, std::string>(const Region& region)> grab;
    platform::Clock& clock;
    DesktopPlatform platform;
    // Where the grabs are kept when the dump is on; null: never.
    FrameDump* dump = nullptr;
    ScrollLog log;
    // The sleep of the jobs group the capture runs in; false when the group
    // stopped. Empty: the clock's.
    base::Sleeper sleep;
    // Asked when a sleep was cut short.
    commands::ScrollControls* controls = nullptr;
};

std::unique_ptr<ScrollDesk> make_desktop_desk(DesktopServices services);

}
