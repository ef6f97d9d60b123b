#pragma once

// Desktop-wide shortcuts: a modifier mask and a key code (see key_names.h)
// taken for this process, whatever window has the focus. Mask bits: Alt
// 0x0001, Control 0x0008, Shift 0x0200, Super 0x2000. A shortcut holds
// whatever lock keys (Caps Lock, Num Lock) are on at the press.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::platform {

struct Shortcut {
    std::uint32_t mask = 0;
    std::uint32_t key = 0;
    bool operator==(const Shortcut&) const = default;
};

enum class KeyTransition {
    none,
    pressed,
    released,
};

// Why a registration failed.
enum class ShortcutRefusal {
    none,
    held_elsewhere, // another client holds the combination
    no_such_key,    // the keyboard has no key for the code
    failed,         // the display refused or went away
    kept_by_server, // the X server acts on the combination itself
};

struct ShortcutError {
    ShortcutRefusal reason = ShortcutRefusal::none;
    std::string text;
};

// All members may be called from any thread.
class GlobalShortcuts {
public:
    using Handler = std::function<void(Shortcut, KeyTransition)>;
    virtual ~GlobalShortcuts() = default;

    // Takes the shortcut; registering one already ours succeeds again.
    virtual std::expected<void, ShortcutError> register_shortcut(Shortcut shortcut) = 0;
    // True while this process holds the shortcut.
    virtual bool is_registered(Shortcut shortcut) const = 0;
    virtual std::expected<void, std::string> unregister(Shortcut shortcut) = 0;
    virtual std::expected<void, std::string> unregister_all() = 0;
    // Called on the service's own thread for every press and release of a
    // registered shortcut. Presses that came while no handler was set (a
    // shortcut taken before its handler could act) are kept, a few, and
    // handed to the next handler set, in order. Must return quickly.
    virtual void set_handler(Handler handler) = 0;
};

// Connects to the display named (empty: the environment's); the error text
// names the display that could not be opened.
std::expected<std::unique_ptr<GlobalShortcuts>, std::string> make_x11_global_shortcuts(std::string_view display = {});

}
