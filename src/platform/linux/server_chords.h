#pragma once

// The key chords the X server acts on itself. The usual keymap gives Ctrl+Alt
// with an F key the switch to another terminal (and may give other Ctrl+Alt
// chords the server's end or its grab breakers): the server runs the action
// in place of the press, so a client's key grab never sees that press. Such
// chords are told by the keymap's actions, and their presses are read from
// the raw key events, which come to a client before the server acts. Where
// the server runs on a virtual terminal, the switch takes the user to another
// terminal, and the chord can be no hotkey. Linux only; thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace orvane::platform {

class ServerChords {
public:
    struct Key {
        std::uint8_t keycode = 0;
        // The core modifiers (Shift, Control, Mod1 … Mod5) held as it came,
        // from the modifier keys' own raw events; lock modifiers left out.
        std::uint16_t modifiers = 0;
        bool pressed = false;
    };

    // A connection of its own to `display` (empty: DISPLAY); null when it
    // cannot be opened or lacks XKB or XInput 2.
    static std::unique_ptr<ServerChords> open(std::string_view display);
    ~ServerChords();
    ServerChords(const ServerChords&) = delete;
    ServerChords& operator=(const ServerChords&) = delete;

    // The action the keymap gives `keycode` pressed with the core
    // `modifiers`, when the server runs it itself instead of delivering the
    // press: its terminal switch, or another of its own (its end, its grab
    // breakers), which no hotkey may stand in the way of.
    enum class Action {
        none,
        terminal_switch,
        other,
    };
    Action server_action(std::uint8_t keycode, std::uint16_t modifiers);
    // Whether the server runs on a virtual terminal (it names it on the root
    // window), so that its terminal switch leaves the desktop.
    bool on_virtual_terminal();
    // The connection's descriptor, for a poll.
    int descriptor() const;
    // The key presses and releases that have arrived; a keymap change is
    // read on the way. Never waits.
    std::vector<Key> take_keys();

private:
    struct State;
    explicit ServerChords(std::unique_ptr<State> state);
    void read_keymap();

    std::mutex m_mutex;
    std::unique_ptr<State> m_state;
};

}
