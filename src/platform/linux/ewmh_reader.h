#pragma once

// What the window manager publishes about the desktop's top-level windows
// (EWMH over xcb), read for the services that list, measure or judge them.
// One connection, made on first use and again after it broke. Not
// thread-safe: the owning service serialises its calls.

#include "platform/linux/xcb_display.h"
#include "platform/desktop_windows.h"
#include "platform/screen_grab.h"
#include "platform/window_stack.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

struct EwmhAtoms {
    xcb_atom_t active_window = XCB_NONE;
    xcb_atom_t client_list_stacking = XCB_NONE;
    xcb_atom_t frame_extents = XCB_NONE;
    xcb_atom_t wm_pid = XCB_NONE;
    xcb_atom_t wm_state = XCB_NONE;
    xcb_atom_t state_hidden = XCB_NONE;
    xcb_atom_t state_above = XCB_NONE;
    xcb_atom_t wm_window_type = XCB_NONE;
    xcb_atom_t type_desktop = XCB_NONE;
    xcb_atom_t wm_desktop = XCB_NONE;
    xcb_atom_t current_desktop = XCB_NONE;
    xcb_atom_t window_opacity = XCB_NONE;
};

// A window's area on the screen, without and with the window manager's frame.
struct WindowArea {
    ScreenRect client;
    ScreenRect frame;
};

class EwmhReader {
public:
    explicit EwmhReader(std::string display_name);
    ~EwmhReader();
    EwmhReader(const EwmhReader&) = delete;
    EwmhReader& operator=(const EwmhReader&) = delete;

    // Connects when not connected or when the connection broke; false when
    // the display cannot be reached.
    bool connect();
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    const EwmhAtoms& atoms() const { return m_atoms; }

    // The 32-bit values of a property (at most 16,384); empty when the
    // window or the property is missing or of another type or format.
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    // The first value of a 32-bit property; none when there is none.
    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    // The window's process as it states it; 0 when it states none.
    std::uint32_t pid(xcb_window_t window);
    // None when the window is gone.
    std::optional<WindowArea> area(xcb_window_t window);
    WindowLook look(xcb_window_t window);
    // Empty names when the window has no WM_CLASS.
    WindowClass wm_class(xcb_window_t window);
    // The top-level windows bottom to top; the root's children when no
    // window manager keeps the list.
    std::vector<std::uint32_t> stacking();

private:
    xcb_atom_t atom(std::string_view name);
    // None when the window states no such property; its values otherwise,
    // which may be none.
    std::optional<std::vector<std::uint32_t>> stated_cardinals(
        xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

    std::string m_display_name;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    EwmhAtoms m_atoms;
};

}
