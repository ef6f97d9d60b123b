#pragma once

// Accelerator texts: the stored form of every hotkey ("Ctrl+Alt+KeyV",
// "PrintScreen") and the canonical lower-case form in which two spellings
// of one shortcut compare equal ("ctrl+alt+v"). None of the conversions
// reports an error: each yields its result or nothing, and the caller
// decides what that means. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::input {

// Modifier bits of a shortcut mask.
inline constexpr std::uint32_t mod_alt = 0x0001;
inline constexpr std::uint32_t mod_control = 0x0008;
inline constexpr std::uint32_t mod_meta = 0x0040; // folded into mod_super before use
inline constexpr std::uint32_t mod_shift = 0x0200;
inline constexpr std::uint32_t mod_super = 0x2000;
inline constexpr std::uint32_t mod_all = mod_alt | mod_control | mod_shift | mod_super;

// A modifier mask and a key code of the global-shortcut service; `key`
// empty means no key, which cannot be registered.
struct Accelerator {
    std::uint32_t mask = 0;
    std::optional<std::uint32_t> key;
    bool operator==(const Accelerator&) const = default;
};

// Tokens joined by "+", in any order, blank pieces skipped; modifier names
// without regard to ASCII case, the key by its exact code name. The last
// non-modifier piece decides the key, even when it names none.
Accelerator parse_accelerator(std::string_view text);

// The canonical text: "ctrl", "alt", "shift", "meta" in this order, then the
// key's canonical name ("7", "v", "space", "numpadadd", "f12").
std::string normalize_accelerator(bool ctrl, bool alt, bool shift, bool meta, std::string_view key);

// An in-app shortcut as a page writes it ("Ctrl+Shift+K", "control + k") in
// canonical text; nothing when it names no key. Modifier names without
// regard to case ("option" is Alt; "win", "cmd", "super", "command" are
// Meta); the last other piece is the key.
std::optional<std::string> parse_inapp_accelerator(std::string_view text);

// Canonical text read back into a virtual-key code (digits, letters, keypad
// digits and F1 to F24 only) and its four flags.
struct CanonicalShortcut {
    std::string text;
    std::uint32_t vk = 0;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
};
std::optional<CanonicalShortcut> parse_canonical_accelerator(std::string_view text);

// A Meta bit moved to Super; the other bits kept.
std::uint32_t fold_meta(std::uint32_t mask);

}
